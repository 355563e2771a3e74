// The file locator of one build: searches the configured directories and
// the base directory, records the names it did not find, and answers paths
// absolute or, in relative mode, relative to the output directory.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "config/locator.h"

namespace quorbel::config {

class LookupLocator : public Locator {
 public:
  std::string Font(const std::string& face) override;
  std::string Image(const std::string& name) override;
  std::vector<std::string> MissingFiles() const override;
  mml::PostGIS PostGIS(const mml::PostGIS& project) override;
  std::string SQLite(const std::string& name) override;
  void SetBaseDir(const std::string& dir) override {
    baseDir_ = dir;
    images_.clear();
  }
  void SetOutDir(const std::string& dir) override {
    outDir_ = dir;
    images_.clear();
  }
  std::string Shape(const std::string& name) override;
  void UseRelPaths(bool relative) override {
    relative_ = relative;
    images_.clear();
  }

  void AddFontDir(const std::string& dir) { fontDirs_.push_back(dir); }
  void AddSQLiteDir(const std::string& dir) { sqliteDirs_.push_back(dir); }
  void AddShapeDir(const std::string& dir) { shapeDirs_.push_back(dir); }
  void AddImageDir(const std::string& dir) {
    imageDirs_.push_back(dir);
    images_.clear();
  }
  void SetPGConfig(const config::PostGIS& pg) { pgConfig_ = pg; }

 private:
  // The first existing candidate of name below dirs and the base directory.
  std::optional<std::string> search(const std::string& name,
                                    const std::vector<std::string>& dirs) const;
  // The answer for a found path, or for a name not found (which is recorded).
  std::string shape(const std::optional<std::string>& found, const std::string& name);
  std::string find(const std::string& name, const std::vector<std::string>& dirs);

  std::vector<std::string> fontDirs_, sqliteDirs_, shapeDirs_, imageDirs_;
  std::optional<config::PostGIS> pgConfig_;
  std::string baseDir_;
  std::string outDir_;
  bool relative_ = false;
  std::set<std::string> missing_;
  // A style names the same few images in hundreds of rules; each is
  // searched for and answered once (a missing one recorded then) until the
  // directories or the form of the answers change.
  std::unordered_map<std::string, std::string> images_;
};

// Candidate file names of a face: "DejaVu Sans Bold" with ".ttf" gives
// DejaVuSansBold.ttf, DejaVu-SansBold.ttf, DejaVuSans-Bold.ttf, DejaVuSans.ttf.
std::vector<std::string> fontVariations(const std::string& face, const std::string& suffix);

}  // namespace quorbel::config
