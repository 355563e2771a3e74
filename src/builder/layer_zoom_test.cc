/*
 * Runs LayerZoom over a table of cases, each giving the rules' ranges, the two optional project
 * limits and the range that must come out.
 */
#include "builder/layer_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quorbel::builder {
namespace {

// Sets one bit per level, both ends included: levels(3, 4) is 8 | 16 = 24. Level 30 is the highest
// used here, which keeps the shift clear of the sign bit.
mss::ZoomRange levels(int first, int last) {
  int32_t bits = 0;
  for (int z = first; z <= last; ++z) bits |= int32_t{1} << z;
  return {bits};
}

TEST(LayerZoomTest, ProjectLimitsIntersectTheRules) {
  using Limit = std::optional<double>;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<mss::ZoomRange> rules;
    Limit min, max;
    mss::ZoomRange want;
  };
  // An empty brace in the rules column means no rules, in a limit column no limit. The union case
  // shows that gaps survive: rules at 2-4 and 12-14 under limits 3 and 13 leave 3, 4, 12 and 13.
  const Case cases[] = {
      {"no limits", {levels(3, 8)}, {}, {}, levels(3, 8)},
      {"no rules, no limits", {}, {}, {}, mss::AllZoom},
      {"no rules, project limits", {}, 15.0, {}, levels(15, 30)},
      {"minzoom above the rules' first", {mss::AllZoom}, 15.0, {}, levels(15, 30)},
      {"minzoom below the rules' first", {levels(10, 30)}, 5.0, {}, levels(10, 30)},
      {"both limits", {mss::AllZoom}, 5.0, 9.0, levels(5, 9)},
      {"union of the rules, then limited",
       {levels(2, 4), levels(12, 14)},
       3.0,
       13.0,
       mss::ZoomRange{levels(3, 4).bits | levels(12, 13).bits}},
      {"fractions round inward", {mss::AllZoom}, 5.5, 9.5, levels(6, 9)},
      {"limits beyond the levels", {mss::AllZoom}, -3.0, 40.0, mss::AllZoom},
      {"maxzoom below every rule", {levels(10, 30)}, {}, 9.0, mss::InvalidZoom},
      {"minzoom above the deepest level", {mss::AllZoom}, 31.0, {}, mss::InvalidZoom},
      {"maxzoom below level 0", {mss::AllZoom}, {}, -1.0, mss::InvalidZoom},
      {"infinite limits", {mss::AllZoom}, -inf, inf, mss::AllZoom},
      {"minzoom above maxzoom", {mss::AllZoom}, 9.0, 5.0, mss::InvalidZoom},
  };
  for (const Case& c : cases) {
    mml::Layer l;
    l.MinZoom = c.min;
    l.MaxZoom = c.max;
    std::vector<mss::Rule> rules;
    // One rule per range, with Zoom the sole field set.
    for (mss::ZoomRange z : c.rules) {
      mss::Rule r;
      r.Zoom = z;
      rules.push_back(r);
    }
    EXPECT_EQ(LayerZoom(l, rules), c.want) << c.what << ": " << LayerZoom(l, rules).String();
  }
}

}  // namespace
}  // namespace quorbel::builder
