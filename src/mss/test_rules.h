// Sample rules for the tests of the cascade and its parts: many small rules
// drawn from few fields, values, attachments and zoom ranges, so that they
// stand in every relation to each other, made the way the layer walk makes
// rules (declarations numbered, their specificity the rule's).
#pragma once

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "mss/properties.h"
#include "mss/rule.h"
#include "mss/value.h"
#include "mss/zoom.h"

namespace quorbel::mss::testing {

class ruleSampler {
 public:
  explicit ruleSampler(unsigned seed) : random_(seed) {}

  Filter filter() {
    static const char* const fields[] = {"f", "g", "n"};
    static const CompOp ops[] = {GT, LT, GTE, LTE, EQ, NEQ};
    // -0 equals 0 but prints apart, so the rules must keep their own.
    static const double numbers[] = {0, 1, 2.5, 3, -0.0};
    static const char* const texts[] = {"x", "y"};
    Filter f;
    f.Field = fields[pick(3)];
    const int kind = pick(10);
    if (kind < 5) {
      f.CompOp = ops[pick(6)];
      f.Value = numbers[pick(5)];
    } else if (kind < 9) {
      f.CompOp = pick(3) == 0 ? NEQ : EQ;
      f.Value = std::string(texts[pick(2)]);
    } else {
      f.CompOp = pick(2) == 0 ? NEQ : EQ;  // null
    }
    return f;
  }

  ZoomRange zoom() {
    switch (pick(4)) {
      case 0:
        return levels(0, 10);
      case 1:
        return levels(8, 30);
      case 2:
        return levels(12, 14);
      default:
        return AllZoom;
    }
  }

  // One rule; `order` numbers the rules as the walk does.
  Rule rule() {
    static const char* const attachments[] = {"", "", "a", "b"};
    static const char* const classes[] = {"", "", "", "c1", "c2"};
    static const char* const names[] = {"line-width", "line-color", "text-size"};
    static const char* const instances[] = {"", "", "a"};
    Rule r;
    r.Layer = pick(6) == 0 ? "" : "L";
    r.Attachment = attachments[pick(4)];
    r.Class = classes[pick(5)];
    const int filters = pick(4);
    for (int i = 0; i < filters; ++i) r.Filters.push_back(filter());
    sortByField(r.Filters);
    r.Zoom = zoom();
    r.order = ++order_;
    r.Properties = std::make_shared<Properties>();
    const int decls = 1 + pick(3);
    for (int i = 0; i < decls; ++i) {
      position p;
      // Now and then a number again, so that entries of equal specificity
      // but other values meet (the first one stays).
      if (pick(4) != 0 || declaration_ == 0) ++declaration_;
      p.index = declaration_;
      const key k{names[pick(3)], instances[pick(3)]};
      r.Properties->setPos(k, Value(static_cast<double>(++value_)), p);
    }
    specificity spec = r.specificity();
    spec.depth = pick(3) == 0 ? 1 : 0;  // as a nested block's
    for (const key& k : r.Properties->keys()) r.Properties->setSpecificity(k, spec);
    return r;
  }

  std::vector<Rule> rules(int n) {
    std::vector<Rule> out;
    for (int i = 0; i < n; ++i) out.push_back(rule());
    return out;
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  static ZoomRange levels(int first, int last) {
    int32_t bits = 0;
    for (int z = first; z <= last; ++z) bits |= int32_t{1} << z;
    return ZoomRange{bits};
  }

  std::mt19937 random_;
  int order_ = 0;
  int declaration_ = 0;
  int value_ = 0;
};

// Copies of the rules with property sets of their own.
inline std::vector<Rule> deepCopy(const std::vector<Rule>& rules) {
  std::vector<Rule> out = rules;
  for (Rule& r : out) r.Properties = std::make_shared<Properties>(*r.Properties);
  return out;
}

// Copies of the rules with property sets of their own, shared among the
// copies as the rules share theirs (the selectors of one block).
inline std::vector<Rule> sharedCopy(const std::vector<Rule>& rules) {
  std::vector<Rule> out = rules;
  std::unordered_map<const Properties*, std::shared_ptr<Properties>> made;
  for (Rule& r : out) {
    auto [it, fresh] = made.try_emplace(r.Properties.get());
    if (fresh) it->second = std::make_shared<Properties>(*r.Properties);
    r.Properties = it->second;
  }
  return out;
}

// The entries of a set in storage order with their specificities, which
// the rules dump leaves out but later updates depend on.
inline std::string entries(const Properties& p) {
  std::string out;
  for (const auto& [k, a] : p.entries()) {
    out += k.instance + "/" + k.name + "=" + a.value.String() + "@" + std::to_string(a.spec.layer) +
           "," + std::to_string(a.spec.class_) + "," + std::to_string(a.spec.filters) + "," +
           std::to_string(a.spec.index) + " ";
  }
  return out;
}

inline std::string dump(const std::vector<Rule>& rules) {
  std::string out;
  for (const Rule& r : rules) {
    out += r.String();
    out += "\n  ";
    out += entries(*r.Properties);
    out += '\n';
  }
  return out;
}

}  // namespace quorbel::mss::testing
