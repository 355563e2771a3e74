#include "mss/tree.h"

#include <utility>

namespace quorbel::mss {

void block::addProperty(const std::string& name, Value v, position p) {
  if (!properties) properties = std::make_shared<Properties>();
  properties->setPos(key{name, std::move(instance)}, std::move(v), std::move(p));
  // An instance prefix belongs to one declaration only.
  instance.clear();
}

const Properties& MSS::Map() const {
  // Callers only read the set; without any Map declaration they see an empty
  // one that is not part of the tree.
  static const Properties empty;
  return base_.properties ? *base_.properties : empty;
}

void MSS::pushSelector() { current().selectors.push_back(std::make_unique<Selector>()); }

void MSS::addLayer(std::string name) { current().currentSelector().Layer = std::move(name); }

void MSS::addClass(std::string name) { current().currentSelector().Class = std::move(name); }

void MSS::addAttachment(std::string name) {
  current().currentSelector().Attachment = std::move(name);
}

void MSS::addFilter(std::string field, CompOp op, Value v) {
  current().currentSelector().Filters.push_back(Filter{std::move(field), op, std::move(v)});
}

void MSS::addZoom(CompOp op, int64_t level) {
  if (level < 0 || level > 127) throw ZoomLevelError{};
  Selector& s = current().currentSelector();
  // Conditions always intersect: once they exclude every level the selector
  // stays empty, so [zoom>40][zoom=7] matches nothing rather than level 7.
  s.Zoom = s.Zoom.add(op, static_cast<int8_t>(level));
}

void MSS::setInstance(std::string name) { current().instance = std::move(name); }

void MSS::setProperty(const std::string& name, Value v, position p) {
  current().addProperty(name, std::move(v), std::move(p));
}

void MSS::pushBlock() {
  block& parent = current();
  parent.blocks.push_back(std::make_unique<block>());
  stack_.push_back(parent.blocks.back().get());
}

}  // namespace quorbel::mss
