/*
 * Values sit in a vector in declaration order, and a hash index maps each name to its slot;
 * entries are never removed, so slots stay valid.
 */
#include "mss/variables.h"

namespace quorbel::mss {

void variables::set(const std::string& name, Value v) {
  // The size is read before the append, so a new name gets the slot emplace_back fills next.
  auto [it, added] = index_.emplace(name, entries_.size());
  if (added) {
    entries_.emplace_back(key{name, ""}, attr{std::move(v), position(), specificity{}});
  } else {
    setAt(it->second, std::move(v));
  }
}

size_t variables::indexOf(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? kAbsent : it->second;
}

const attr* variables::find(const key& k) const {
  if (!k.instance.empty()) return nullptr;
  const size_t i = indexOf(k.name);
  return i == kAbsent ? nullptr : &entries_[i].second;
}

Value variables::getKey(const key& k) const {
  const attr* a = find(k);
  return a ? a->value : Value();
}

void variables::setAt(size_t i, Value v) {
  entries_[i].second = attr{std::move(v), position(), specificity{}};
}

}  // namespace quorbel::mss
