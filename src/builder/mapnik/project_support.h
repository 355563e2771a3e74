// Builds a project through the build driver into a Mapnik document, with a
// locator whose answers are relative to the output directory, as the test
// programs need them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "builder/builder.h"
#include "builder/mapnik/map.h"
#include "config/config.h"

namespace quorbel::builder::mapnik::testing {

struct BuiltProject {
  base::Status err;
  std::unique_ptr<Map> map;
  std::vector<std::string> missing;
};

// Wraps a writer and drops every layer's datasource, so that a document
// whose data is not at hand can still be loaded by Mapnik.
class WithoutData : public builder::Map, public MapOptionsSetter {
 public:
  explicit WithoutData(mapnik::Map& m) : m_(m) {}
  void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) override {
    layer.Datasource = std::monostate{};
    m_.AddLayer(std::move(layer), std::move(rules));
  }
  void SetBackgroundColor(color::RGBA c) override { m_.SetBackgroundColor(c); }

 private:
  mapnik::Map& m_;
};

// Answers every image with one existing file and leaves all else to the
// wrapped locator, for documents whose images are not at hand.
class ImagesAs : public config::Locator {
 public:
  ImagesAs(std::shared_ptr<config::Locator> inner, std::string image)
      : inner_(std::move(inner)), image_(std::move(image)) {}
  std::string Font(const std::string& face) override { return inner_->Font(face); }
  std::string Image(const std::string&) override { return image_; }
  std::vector<std::string> MissingFiles() const override { return inner_->MissingFiles(); }
  mml::PostGIS PostGIS(const mml::PostGIS& p) override { return inner_->PostGIS(p); }
  std::string SQLite(const std::string& name) override { return inner_->SQLite(name); }
  void SetBaseDir(const std::string& dir) override { inner_->SetBaseDir(dir); }
  void SetOutDir(const std::string& dir) override { inner_->SetOutDir(dir); }
  std::string Shape(const std::string& name) override { return inner_->Shape(name); }
  void UseRelPaths(bool relative) override { inner_->UseRelPaths(relative); }

 private:
  std::shared_ptr<config::Locator> inner_;
  std::string image_;
};

inline BuiltProject BuildProject(const std::filesystem::path& mml,
                                 const std::filesystem::path& outDir, bool mapnik2,
                                 bool withData = true, const std::string& everyImage = "") {
  config::Quorbel conf;
  std::shared_ptr<config::Locator> locator = conf.Locator();
  if (!everyImage.empty()) locator = std::make_shared<ImagesAs>(locator, everyImage);
  locator->SetBaseDir(mml.parent_path().string());
  locator->SetOutDir(std::filesystem::absolute(outDir).string());
  locator->UseRelPaths(true);
  BuiltProject out;
  out.map = Map::New(locator);
  out.map->SetMapnik2(mapnik2);
  WithoutData stripped(*out.map);
  builder::Map& dst = withData ? static_cast<builder::Map&>(*out.map) : stripped;
  Builder b(dst);
  b.SetMML(mml.string());
  out.err = b.Build();
  out.missing = locator->MissingFiles();
  return out;
}

}  // namespace quorbel::builder::mapnik::testing
