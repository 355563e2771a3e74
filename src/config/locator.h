// The file locator: resolves the names of fonts, images, shapefiles and
// SQLite files against the configured directories, records the names it did
// not find, and merges the configured PostGIS settings. It never fails.
#pragma once

#include <string>
#include <vector>

#include "mml/mml.h"

namespace quorbel::config {

class Locator {
 public:
  virtual ~Locator() = default;
  // Path of the TrueType file of a face name such as "DejaVu Sans Bold".
  virtual std::string Font(const std::string& face) = 0;
  virtual std::string Image(const std::string& name) = 0;
  // Names not found, each once, ascending; empty when all were found.
  virtual std::vector<std::string> MissingFiles() const = 0;
  virtual mml::PostGIS PostGIS(const mml::PostGIS& project) = 0;
  virtual std::string SQLite(const std::string& name) = 0;
  virtual void SetBaseDir(const std::string& dir) = 0;
  virtual void SetOutDir(const std::string& dir) = 0;
  virtual std::string Shape(const std::string& name) = 0;
  virtual void UseRelPaths(bool relative) = 0;
};

}  // namespace quorbel::config
