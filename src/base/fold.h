// Keys matched to field names ignoring ASCII case, as the project and
// configuration readers match them.
#pragma once

#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorbel::base {

// Whether a and b are equal once the ASCII letters of both are lowered;
// other bytes compare as they are.
bool EqualFold(std::string_view a, std::string_view b);

// The field a key fills: the one spelled exactly as the key, else the first
// one equal to it ignoring case; -1 when there is none.
struct FieldMatch {
  int field = -1;
  bool exact = false;
};
FieldMatch MatchField(std::string_view key, std::initializer_list<std::string_view> fields);

template <class Value>
struct FieldMember {
  std::string_view key;
  const Value* value;
  int field;  // index into the field names
};

// The entries of an object (pairs of a key and a value, in file order) that
// fill fields, in the order to apply them: the keys that match a field only
// ignoring case come before every key that matches one exactly, so the
// exact spelling wins whatever the order in the file; within each group the
// later entry wins. Keys that match nothing are left out.
template <class Entries>
auto FieldMembers(const Entries& entries, std::initializer_list<std::string_view> fields) {
  using Value = std::remove_cvref_t<decltype(entries.begin()->second)>;
  std::vector<FieldMember<Value>> folded, exact;
  for (const auto& [k, v] : entries) {
    std::string_view key = k;
    FieldMatch m = MatchField(key, fields);
    if (m.field < 0) continue;
    (m.exact ? exact : folded).push_back({key, &v, m.field});
  }
  folded.insert(folded.end(), exact.begin(), exact.end());
  return folded;
}

}  // namespace quorbel::base
