// The contract between the build pipeline and the style writers.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "color/color.h"
#include "config/locator.h"
#include "mml/mml.h"
#include "mss/rule.h"

namespace quorbel::builder {

// What the build driver needs of a writer.
class Map {
 public:
  virtual ~Map() = default;
  // Called once per layer that has rules, in project order, the rules in cascade order.
  virtual void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) = 0;
};

class MapWriter : public Map {
 public:
  // The whole document to the stream.
  virtual base::Status Write(std::ostream& out) = 0;
  // Creates or replaces the file at path (and the writer's companion files).
  virtual base::Status WriteFiles(const std::string& path) = 0;
};

// Optional: the build driver asks its Map for it with dynamic_cast.
class MapOptionsSetter {
 public:
  virtual ~MapOptionsSetter() = default;
  virtual void SetBackgroundColor(color::RGBA c) = 0;
};

// Optional, asked for with dynamic_cast like MapOptionsSetter: a writer
// whose work on one layer's rules can be done apart from the document.
// PrepareLayer may run on several threads at once, for different layers,
// also while CommitLayer runs; CommitLayer is called in project order with
// what PrepareLayer made of the same layer and rules, and has the effect of
// AddLayer. PrepareLayer may drop the rules' property sets (a large layer's
// largest part) when CommitLayer does not need them.
class LayerPreparer {
 public:
  class Prepared {
   public:
    virtual ~Prepared() = default;
  };
  virtual ~LayerPreparer() = default;
  virtual std::unique_ptr<Prepared> PrepareLayer(std::vector<mss::Rule>& rules) const = 0;
  virtual void CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                           std::unique_ptr<Prepared> prepared) = 0;
};

class MapMaker {
 public:
  virtual ~MapMaker() = default;
  virtual std::string FileSuffix() const = 0;  // ".xml" or ".map"
  // A new, empty writer bound to the locator, for one build.
  virtual std::unique_ptr<MapWriter> New(std::shared_ptr<config::Locator> locator) const = 0;
  virtual std::string Type() const = 0;  // "mapnik" or "mapserver"
};

// Makes a fresh locator for each build (the build cache's locator factory).
using locatorCreator = std::function<std::shared_ptr<config::Locator>()>;

}  // namespace quorbel::builder
