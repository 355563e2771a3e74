// Helpers shared by the writer's tests: a locator that answers fixed
// directories and records what it was asked, rules built by hand, a
// translator's output as a commit makes it, and temporary directories and
// files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/mapserver/map.h"
#include "builder/test_support.h"
#include "config/locator.h"
#include "mss/rule.h"

namespace quorbel::builder::mapserver::testing {

class FakeLocator : public config::Locator {
 public:
  std::string Font(const std::string& face) override {
    fonts.push_back(face);
    std::string file;
    for (char c : face) {
      if (c != ' ') file += c;
    }
    return fontDir + "/" + file + ".ttf";
  }
  std::string Image(const std::string& name) override {
    return name.empty() || name[0] == '/' ? name : imageDir + "/" + name;
  }
  std::vector<std::string> MissingFiles() const override { return {}; }
  mml::PostGIS PostGIS(const mml::PostGIS& project) override {
    mml::PostGIS out = project;
    if (!pg.Host.empty()) out.Host = pg.Host;
    if (!pg.Port.empty()) out.Port = pg.Port;
    if (!pg.Database.empty()) out.Database = pg.Database;
    if (!pg.Username.empty()) out.Username = pg.Username;
    if (!pg.Password.empty()) out.Password = pg.Password;
    if (!pg.SRID.empty()) out.SRID = pg.SRID;
    return out;
  }
  std::string SQLite(const std::string& name) override { return "/db/" + name; }
  void SetBaseDir(const std::string&) override {}
  void SetOutDir(const std::string&) override {}
  std::string Shape(const std::string& name) override {
    return name.empty() || name[0] == '/' ? name : "/maps/" + name;
  }
  void UseRelPaths(bool) override {}

  std::string fontDir = "/fonts";
  std::string imageDir = "/img";
  mml::PostGIS pg;                 // configured settings that win
  std::vector<std::string> fonts;  // faces asked for, in order
};

// One declaration: "a/line-width" names the instance "a".
struct Decl {
  std::string name;
  mss::Value value;
};

// A rule of the layer with the declarations in order, each with its own
// declaration index.
inline mss::Rule MakeRule(const std::string& layer, const std::vector<Decl>& decls,
                          mss::ZoomRange zoom = mss::AllZoom, std::vector<mss::Filter> filters = {},
                          const std::string& attachment = "") {
  mss::Rule r;
  r.Layer = layer;
  r.Attachment = attachment;
  r.Zoom = zoom;
  r.Filters = std::move(filters);
  r.Properties = std::make_shared<mss::Properties>();
  static int nextIndex = 1;
  for (const Decl& d : decls) {
    mss::key k;
    size_t slash = d.name.find('/');
    if (slash == std::string::npos) {
      k.name = d.name;
    } else {
      k.instance = d.name.substr(0, slash);
      k.name = d.name.substr(slash + 1);
    }
    mss::position pos;
    pos.line = nextIndex;
    pos.index = nextIndex++;
    r.Properties->setPos(k, d.value, pos);
  }
  return r;
}

// The text of the blocks a translator appended to cls as a layer of the
// type has them, once the steps it noted are done on the map as that
// layer's commit does them.
inline std::string Committed(Map& m, const Block& cls, const Map::sharedSteps& steps,
                             uint8_t type = kAnyGeometry) {
  const std::vector<std::string> slotValues = m.doSteps(steps, type);
  const Rendered r = cls.Render();
  Rendered out;
  BlockWriter(out, 0, &slotValues).Copy(r, 0, r.text.size(), type);
  return out.text;
}

inline color::RGBA Rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }

inline mss::Value List(std::vector<mss::Value> v) {
  return mss::Value(mss::ValueList(std::move(v)));
}

// A new directory, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qb-mapserver-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using builder::testing::ReadFile;

}  // namespace quorbel::builder::mapserver::testing
