// The variables of one build: each name (without its "@") with its value,
// an expression until it is evaluated. A later declaration of a name
// replaces the value and keeps the name's place in the order of first
// declaration. Lookups go through a hash index, since style sheets may
// declare any number of variables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mss/properties.h"
#include "mss/value.h"

namespace quorbel::mss {

class variables {
 public:
  static constexpr size_t kAbsent = static_cast<size_t>(-1);

  // Stores the value with the zero position, replacing an entry whole.
  void set(const std::string& name, Value v);
  // The entry of {name, ""}, or nullptr; variables have no instances.
  const attr* find(const key& k) const;
  // The entry's value; null when absent.
  Value getKey(const key& k) const;
  bool isEmpty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // In the order of first declaration.
  const std::vector<std::pair<key, attr>>& entries() const { return entries_; }

  // The place of the name among entries(), or kAbsent.
  size_t indexOf(std::string_view name) const;
  void setAt(size_t i, Value v);

 private:
  std::vector<std::pair<key, attr>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace quorbel::mss
