// Property sets: the declarations of one rule block, rule, Map block or the
// variables, keyed by property name and symbolizer instance.
//
// Writers choose an instance with SetDefaultInstance and then read with the
// typed accessors; SortedPrefixes tells which symbolizers a rule uses, in the
// order of their first declaration.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.h"
#include "mss/position.h"
#include "mss/value.h"

namespace quorbel::mss {

struct key {
  std::string name;      // "line-width"
  std::string instance;  // "a" for a/line-width; "" for the default instance
  bool operator==(const key&) const = default;
};

struct specificity {
  int layer = 0;
  int class_ = 0;
  int filters = 0;
  int index = 0;
  // How deeply the declaring block is nested: between declarations of equal
  // filters, the nested block's override its parent's (#l[f=a] { [f=a] {..} }).
  // Last here so that {layer, class, filters, index} still reads as before.
  int depth = 0;
  // Compares layer, class, filters, depth, index in that order.
  bool less(const specificity& o) const;
  bool operator==(const specificity&) const = default;
};

struct attr {
  Value value;
  position pos;
  specificity spec;
};

struct Prefix {
  std::string Name;      // "line-"
  std::string Instance;  // "" for the default instance
  bool operator==(const Prefix&) const = default;
};

struct prefixPos {
  std::string prefix;
  std::string instance;
  int index = 0;
  bool operator==(const prefixPos&) const = default;
};

// The order of SortedPrefixes: a smaller index first; at equal index the
// longer prefix first ("polygon-pattern-" before "polygon-").
struct byIndex {
  bool operator()(const prefixPos& a, const prefixPos& b) const;
};

class Properties {
 public:
  // A set of these entries, in this order; their keys must be distinct.
  static Properties fromDistinct(std::vector<std::pair<key, attr>> entries);

  // Entry {name, defaultInstance}; nullptr when absent.
  const Value* get(std::string_view name) const;
  // The entry's value; null when absent.
  Value getKey(const key& k) const;
  // The entry's position; the zero position when absent.
  position pos(const key& k) const;
  // The whole entry, or nullptr.
  const attr* find(const key& k) const;
  bool isEmpty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // Stores {name, ""} with the zero position and zero specificity.
  void set(const std::string& name, Value v);
  void setKey(const key& k, Value v);
  // Stores with the position and specificity {0, 0, 0, pos.index}; replaces an entry whole.
  void setPos(const key& k, Value v, position p);
  // Stores the whole entry, specificity included; replaces an entry whole.
  void setAttr(const key& k, attr a);
  // Replaces layer, class and filters of the entry's specificity, keeping its index.
  void setSpecificity(const key& k, specificity s);
  // Adds `by` to every entry's declaration number (position, specificity and
  // the position of an expression value): the set of a style sheet parsed
  // apart, numbered after the declarations of the sheets before it.
  void shiftIndexes(int by);
  // For every entry of o: taken when p lacks the key or p's entry is less specific.
  void updateMissing(const Properties& o);
  // As updateMissing(combineProperties(a, b)), without building the combination.
  void updateMissingCombined(const Properties& a, const Properties& b);
  // All keys, in declaration order (by specificity index, then insertion).
  std::vector<key> keys() const;
  Properties clone() const;
  // A clone whose entries carry s's layer, class and filters.
  Properties clone(const specificity& s) const;
  bool sameKeys(const Properties& o) const;
  // Smallest specificity index; INT_MAX for an empty set.
  int minPos() const;
  std::vector<prefixPos> minPrefixPos(std::string_view prefix) const;

  void SetDefaultInstance(std::string instance) { defaultInstance_ = std::move(instance); }
  const std::string& DefaultInstance() const { return defaultInstance_; }

  // Typed accessors: the value when the entry {name, defaultInstance} holds
  // exactly that kind, else nullopt. No conversions between kinds. The list
  // accessors read a list holding lists as the flat list of their elements.
  std::optional<bool> GetBool(std::string_view name) const;
  std::optional<std::string> GetString(std::string_view name) const;
  std::optional<double> GetFloat(std::string_view name) const;
  std::optional<color::RGBA> GetColor(std::string_view name) const;
  std::optional<std::vector<double>> GetFloatList(std::string_view name) const;
  std::optional<std::vector<std::string>> GetStringList(std::string_view name) const;
  std::optional<ValueList> GetFieldList(std::string_view name) const;
  std::optional<std::vector<Stop>> GetStopList(std::string_view name) const;

  // "Properties{" entries "}", entries as [instance "/"] name ": " %#v,
  // without separators, in declaration order.
  std::string String() const;

  // Entries in storage order, for callers that walk every entry.
  const std::vector<std::pair<key, attr>>& entries() const { return entries_; }

 private:
  static constexpr size_t kAbsent = static_cast<size_t>(-1);
  static uint64_t keyHash(std::string_view name, std::string_view instance);
  // The position of the key among the first `end` entries, or kAbsent.
  size_t indexOf(uint64_t hash, std::string_view name, std::string_view instance, size_t end) const;
  const std::pair<key, attr>* lookup(std::string_view name, std::string_view instance) const;
  std::pair<key, attr>* findMutable(const key& k);
  void append(const key& k, uint64_t hash, attr a);
  // updateMissing for one entry (from's j-th key with value a), looking
  // among the first `own` entries.
  void take(const Properties& from, size_t j, const attr& a, size_t own);
  // Entry positions ordered by specificity index, ties by insertion.
  std::vector<size_t> declarationOrder() const;
  std::vector<std::pair<key, attr>> entries_;
  std::vector<uint64_t> hashes_;  // keyHash of each entry's key
  std::string defaultInstance_;
};

// A new set holding a's entries (specificities unchanged), completed from b
// with updateMissing.
Properties combineProperties(const Properties& a, const Properties& b);

// The symbolizer prefixes and instances in use, ordered by their first
// declaration; at equal index the longer prefix first.
std::vector<Prefix> SortedPrefixes(const Properties& p, const std::vector<std::string>& prefixes);

}  // namespace quorbel::mss
