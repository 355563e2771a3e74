// The configuration record, read from a TOML file: the web server's styles
// and output directories, the directories searched for fonts, shapefiles,
// SQLite files and images, and default PostGIS connection settings.
//
//   config::Quorbel conf;
//   if (auto err = conf.Load("quorbel.toml")) ...   // keeps fields the file does not name
//   std::shared_ptr<config::Locator> loc = conf.Locator();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/locator.h"

namespace quorbel::config {

// The [Mapnik] table.
struct Mapnik {
  std::vector<std::string> PluginDirs;  // read by nothing
  std::vector<std::string> FontDirs;
  bool operator==(const Mapnik&) const = default;
};

// The [Datasources] table.
struct Datasource {
  std::vector<std::string> ShapefileDirs;
  std::vector<std::string> SQLiteDirs;
  std::vector<std::string> ImageDirs;
  bool operator==(const Datasource&) const = default;
};

// The [PostGIS] table: settings that replace a project's when not empty.
struct PostGIS {
  std::string Host, Port, Database, Username, Password, SRID;
  bool operator==(const PostGIS&) const = default;
};

struct Quorbel {
  config::Mapnik Mapnik;
  std::string StylesDir;
  std::string OutDir;
  config::Datasource Datasources;
  config::PostGIS PostGIS;
  // Searched last by a locator made from this configuration.
  std::string BaseDir;
  // max_layer_rules: how many rules one layer's cascade may make before the
  // build is refused (mss::kDefaultMaxLayerRules unless set).
  int64_t MaxLayerRules = 0;

  // Reads the file into this record: keys in the file replace the fields
  // they name, every other field (BaseDir included) keeps its value. A
  // missing file, a syntax error or a value of the wrong type fails; fields
  // read before the failure may be filled.
  base::Status Load(const std::string& path);

  // A new locator over copies of the directory lists, the PostGIS table and
  // BaseDir; later changes to this record do not reach it.
  std::shared_ptr<config::Locator> Locator() const;

  bool operator==(const Quorbel&) const = default;
};

// A new record with BaseDir set to the file's directory, then read from the
// file (a "BaseDir" key replaces it). The record comes back also on failure.
std::pair<Quorbel, base::Status> Load(const std::string& path);

// Reads TOML text (source names the file in messages) into the record.
base::Status LoadString(std::string_view text, const std::string& source, Quorbel& into);

}  // namespace quorbel::config
