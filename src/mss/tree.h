// The parsed style-sheet tree of one build: nested rule blocks with their
// selectors and declarations, and the Map block.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "mss/position.h"
#include "mss/properties.h"
#include "mss/rule.h"
#include "mss/value.h"
#include "mss/zoom.h"

namespace quorbel::mss {

struct Selector {
  std::string Layer;
  std::string Class;
  std::string Attachment;
  // AllZoom while no zoom condition was written; InvalidZoom when the
  // conditions together exclude every level (such a selector matches nothing).
  ZoomRange Zoom = AllZoom;
  std::vector<Filter> Filters;  // as written; the cascade sorts them by field

  bool excludesAllZooms() const { return Zoom == InvalidZoom; }
};

struct block {
  std::vector<std::unique_ptr<Selector>> selectors;
  std::shared_ptr<Properties> properties;  // absent until the first declaration
  std::string instance;                    // waiting for the next declaration
  std::vector<std::unique_ptr<block>> blocks;

  void addProperty(const std::string& name, Value v, position p);
  Selector& currentSelector() { return *selectors.back(); }
};

// How many rules one layer's cascade may make unless the configuration
// says otherwise (and a hundred times as many rule pairs it may compare
// beyond those of its own rules):
// several times what the largest layers of real projects make (some
// thousands), few enough to end a runaway cascade within seconds.
inline constexpr size_t kDefaultMaxLayerRules = 20000;

class MSS {
 public:
  MSS() { stack_.push_back(&root_); }
  MSS(const MSS&) = delete;
  MSS& operator=(const MSS&) = delete;

  // The Map block's properties; an empty set when no Map declaration exists.
  const Properties& Map() const;
  Properties* mapProperties() { return base_.properties.get(); }

  block& current() { return *stack_.back(); }
  void pushSelector();
  void addLayer(std::string name);
  void addClass(std::string name);
  void addAttachment(std::string name);
  void addFilter(std::string field, CompOp op, Value v);
  // Throws ZoomLevelError for a level outside 0..127.
  void addZoom(CompOp op, int64_t level);
  void setInstance(std::string name);
  void setProperty(const std::string& name, Value v, position p);
  void pushMapBlock() { stack_.push_back(&base_); }
  void pushBlock();
  void popBlock() { stack_.pop_back(); }

  block& root() { return root_; }
  const block& root() const { return root_; }
  block& base() { return base_; }

  // The distinct layer names of the top-level selectors, in order of first appearance.
  std::vector<std::string> Layers() const;
  // The cascaded, ordered, de-duplicated rules of one layer. Sorts the
  // selectors' filter lists in place, so one tree is cascaded by one task at
  // a time, unless PrepareLayerRules ran since the tree last changed.
  std::vector<Rule> LayerRules(const std::string& layer, const std::vector<std::string>& classes);
  // The same, refused with an error naming the layer when its cascade would
  // make more than maxRules rules (those of its selectors and those it
  // combines) or compare more than a hundred times as many pairs of rules
  // beyond the pairs of its selectors' rules,
  // which bounds the work of any style sheet. out is left empty then.
  base::Status LayerRules(const std::string& layer, const std::vector<std::string>& classes,
                          size_t maxRules, std::vector<Rule>& out);
  // Does now what LayerRules would change in the tree (the filter lists'
  // order, the index of top-level blocks), so that until the tree changes
  // again LayerRules only reads it and may run for several layers at once.
  void PrepareLayerRules();
  // The number of blocks a layer's rules may come from: a cheap guess at
  // how long its LayerRules takes, to start the long ones first. Only
  // reads the tree after PrepareLayerRules.
  size_t LayerBlocks(const std::string& layer);

 private:
  // The positions of the top-level blocks a layer's rules may come from:
  // those with a selector of the layer, and those every layer's may come
  // from (a selector without a layer, or no selector), so that a layer's
  // walk passes over the other layers' blocks without looking at them.
  // Made for the blocks there are when LayerRules asks, again when more came.
  struct topBlockIndex {
    size_t blocks = 0;
    std::unordered_map<std::string, std::vector<uint32_t>> byLayer;
    std::vector<uint32_t> anyLayer;
  };
  std::vector<uint32_t> topBlocksOf(const std::string& layer);

  block root_;
  std::vector<block*> stack_;
  block base_;
  topBlockIndex topBlocks_;
};

// The zoom-level failure of addZoom: a plain error without position.
struct ZoomLevelError {
  std::string message = "zoom not between 0 and 30";
};

}  // namespace quorbel::mss
