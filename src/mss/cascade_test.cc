#include "mss/cascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mss/decoder.h"
#include "mss/properties.h"
#include "mss/rule.h"
#include "mss/tree.h"
#include "mss/value.h"
#include "mss/zoom.h"

namespace quorbel::mss {
namespace {

Filter F(std::string field, CompOp op, Value v) {
  return Filter{std::move(field), op, std::move(v)};
}

// Both ends are included: levels(10, 30) sets bits 10 to 30 and prints as Zoom{>=10}, levels(0,
// 29) prints as Zoom{<=29}. Keep last at 30 or below, as bit 31 is the sign bit of the int32_t.
// With first above last no bit is set.
ZoomRange levels(int first, int last) {
  int32_t bits = 0;
  for (int z = first; z <= last; ++z) bits |= int32_t{1} << z;
  return ZoomRange{bits};
}

// The separator goes in only once something has been written, so an empty list gives "" and no
// stray comma. The tables rely on "" meaning no conditions, which is a different answer from a
// contradiction.
std::string texts(const std::vector<Filter>& fs) {
  std::string out;
  for (const Filter& f : fs) {
    if (!out.empty()) out += ", ";
    out += f.String();
  }
  return out;
}

// No list at all means that the conditions cannot hold together. It needs a word of its own
// because an empty list is a valid result: merging {} with {} wants "", not "contradiction".
std::string texts(const std::optional<std::vector<Filter>>& fs) {
  return fs ? texts(*fs) : "contradiction";
}

// Rules are printed in list order, so comparing two dumps checks the order of the rules as well as
// their contents. The text leaves out Rule::order and the kind of a filter value; tests that care
// about those read the fields or give the rules different properties.
std::string dump(const std::vector<Rule>& rules) {
  std::string out;
  for (const Rule& r : rules) out += r.String() + "\n";
  return out;
}

// Builds a tree with the operations the parser uses; every declaration gets
// the next declaration number, as the parser gives them.
struct Sel {
  // An empty string leaves that part out of the selector, since open() then makes no call for it.
  // Designated initializers must name the members in the order declared here, and the defaults let
  // a test name only the parts it needs.
  std::string layer = {};
  std::string cls = {};
  std::string attachment = {};
  std::vector<Filter> filters = {};
  // The conditions are applied one after the other and each narrows the selector's range, so one
  // that admits no level, such as GT 30, leaves the selector without any.
  std::vector<std::pair<CompOp, int>> zooms = {};
};

// Blocks nest by calling open() again before close(), and a declaration belongs to the block
// opened last and still open. Each open() therefore needs its own close(). The building calls
// return the sheet so that a block can be written as one chain.
class Sheet {
 public:
  // The selectors of one call are a comma list sharing the block's declarations. The block stays
  // open on return, so that declarations or nested blocks can follow.
  Sheet& open(std::vector<Sel> selectors) {
    m_.pushBlock();
    for (const Sel& s : selectors) {
      // The add calls below name no selector and work on the one pushed last, so the push has to
      // come before them, also for a selector without any parts.
      m_.pushSelector();
      if (!s.layer.empty()) m_.addLayer(s.layer);
      if (!s.cls.empty()) m_.addClass(s.cls);
      if (!s.attachment.empty()) m_.addAttachment(s.attachment);
      for (const Filter& f : s.filters) m_.addFilter(f.Field, f.CompOp, f.Value);
      for (auto [op, level] : s.zooms) m_.addZoom(op, level);
    }
    return *this;
  }
  // The number rises before it is used, so the first declaration of a sheet is 1, and it runs on
  // across blocks instead of starting again in each. The cascade decides between equally specific
  // declarations by it: of two widths for the same selector, the one declared second wins.
  Sheet& decl(const std::string& name, Value v, const std::string& instance = "") {
    ++index_;
    // setProperty() takes no instance, so the instance has to be set before it. An empty one makes
    // no call, which gives a key with an empty instance, such as key{"line-width", ""}.
    if (!instance.empty()) m_.setInstance(instance);
    position p;
    p.line = index_;
    p.column = 1;
    p.filenum = 1;
    p.index = index_;
    m_.setProperty(name, std::move(v), p);
    return *this;
  }
  Sheet& close() {
    m_.popBlock();
    return *this;
  }
  // Gives the sheet's own tree, not a copy, so it must not be used after the Sheet is gone. A test
  // may ask it for several layers in a row, or look at the selectors a walk has left behind.
  MSS& tree() { return m_; }

 private:
  MSS m_;
  // The number given last; 0 until the first declaration.
  int index_ = 0;
};

TEST(MergeFilterTest, Table) {
  struct Case {
    Filter a, b;
    std::string want;
  } cases[] = {
      // Identical conditions.
      {F("x", EQ, 1.0), F("x", EQ, 1.0), "x = 1"},
      {F("x", GT, 1.0), F("x", GT, 1.0), "x > 1"},
      // Bounds on one side: the tightest stays, strict as written.
      {F("x", GT, 1.0), F("x", GT, 3.0), "x > 3"},
      {F("x", GT, 3.0), F("x", GT, 1.0), "x > 3"},
      {F("x", GTE, 2.0), F("x", GT, 1.5), "x >= 2"},
      {F("x", GT, 3.0), F("x", GTE, 3.0), "x > 3"},
      {F("x", GTE, 3.0), F("x", GT, 3.0), "x > 3"},
      {F("x", LT, 5.0), F("x", LT, 3.0), "x < 3"},
      {F("x", LTE, 5.0), F("x", LT, 5.0), "x < 5"},
      {F("x", LT, 5.0), F("x", LTE, 5.0), "x < 5"},
      {F("x", LTE, 0.5), F("x", LTE, 0.25), "x <= 0.25"},
      // A lower and an upper bound: both stay while some value lies between.
      {F("x", GT, 1.0), F("x", LT, 5.0), "x > 1, x < 5"},
      {F("x", LT, 5.0), F("x", GT, 1.0), "x > 1, x < 5"},
      {F("x", GT, 3.0), F("x", LT, 3.5), "x > 3, x < 3.5"},
      {F("x", GTE, 3.0), F("x", LTE, 3.0), "x >= 3, x <= 3"},
      {F("x", GT, 5.0), F("x", LT, 1.0), "contradiction"},
      {F("x", GT, 3.0), F("x", LT, 3.0), "contradiction"},
      {F("x", GTE, 3.0), F("x", LT, 3.0), "contradiction"},
      {F("x", GT, 3.0), F("x", LTE, 3.0), "contradiction"},
      // An equality that meets the other condition replaces it.
      {F("x", GT, 1.0), F("x", EQ, 3.0), "x = 3"},
      {F("x", EQ, 3.0), F("x", GT, 1.0), "x = 3"},
      {F("x", GTE, 3.0), F("x", EQ, 3.0), "x = 3"},
      {F("x", LT, 3.0), F("x", EQ, 2.5), "x = 2.5"},
      {F("x", GT, 3.0), F("x", EQ, 3.0), "contradiction"},
      {F("x", LT, 3.0), F("x", EQ, 7.0), "contradiction"},
      {F("x", EQ, 1.0), F("x", EQ, 2.0), "contradiction"},
      {F("x", EQ, 1.0), F("x", NEQ, 1.0), "contradiction"},
      {F("x", NEQ, 1.0), F("x", EQ, 1.0), "contradiction"},
      {F("x", EQ, 1.0), F("x", NEQ, 2.0), "x = 1"},
      {F("x", NEQ, 2.0), F("x", EQ, 1.0), "x = 1"},
      // "!=": kept when it excludes a value the other condition admits.
      {F("x", NEQ, 1.0), F("x", NEQ, 2.0), "x != 1, x != 2"},
      {F("x", NEQ, 1.0), F("x", NEQ, 1.0), "x != 1"},
      {F("x", GT, 5.0), F("x", NEQ, 3.0), "x > 5"},
      {F("x", GT, 5.0), F("x", NEQ, 5.0), "x > 5"},
      {F("x", NEQ, 5.0), F("x", LT, 5.0), "x < 5"},
      {F("x", GT, 5.0), F("x", NEQ, 7.0), "x > 5, x != 7"},
      {F("x", GTE, 5.0), F("x", NEQ, 5.0), "x >= 5, x != 5"},
      {F("x", NEQ, 7.0), F("x", LTE, 9.0), "x <= 9, x != 7"},
      {F("x", NEQ, 7.0), F("x", GT, 1.0), "x > 1, x != 7"},
      // Texts and nulls with "=" and "!=" join as numbers do; compared by
      // order they merge only when identical.
      {F("x", EQ, "a"), F("x", EQ, "a"), "x = a"},
      {F("x", EQ, "a"), F("x", EQ, "b"), "contradiction"},
      {F("x", GT, "m"), F("x", GT, "n"), "contradiction"},
      {F("x", GT, "m"), F("x", EQ, "n"), "contradiction"},
      {F("x", EQ, "a"), F("x", NEQ, "b"), "x = a"},
      {F("x", NEQ, "b"), F("x", EQ, "a"), "x = a"},
      {F("x", EQ, "a"), F("x", NEQ, "a"), "contradiction"},
      {F("x", NEQ, "a"), F("x", NEQ, "b"), "x != a, x != b"},
      {F("x", NEQ, "a"), F("x", NEQ, "a"), "x != a"},
      {F("x", EQ, Value()), F("x", EQ, Value()), "x = <nil>"},
      {F("x", NEQ, Value()), F("x", EQ, Value()), "contradiction"},
      {F("x", NEQ, Value()), F("x", EQ, "a"), "x = a"},
      {F("x", EQ, Value()), F("x", NEQ, "a"), "x = <nil>"},
      {F("x", NEQ, Value()), F("x", NEQ, "a"), "x != <nil>, x != a"},
      {F("x", NEQ, Value()), F("x", GT, 1.0), "contradiction"},
      // Kinds apart: a text "1" and the number 1 are never read together.
      {F("x", NEQ, "1"), F("x", EQ, 1.0), "contradiction"},
      // A number and a text never meet, even when they print alike.
      {F("x", EQ, 1.0), F("x", EQ, "1"), "contradiction"},
      {F("x", GT, 1.0), F("x", LT, "5"), "contradiction"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(mergeFilter(c.a, c.b)), c.want) << c.a.String() << " with " << c.b.String();
  }
}

TEST(MergeFiltersTest, Table) {
  struct Case {
    std::vector<Filter> a, b;
    std::string want;
  } cases[] = {
      {{}, {}, ""},
      {{}, {F("a", EQ, 1.0)}, "a = 1"},
      {{F("a", EQ, 1.0)}, {}, "a = 1"},
      {{F("a", EQ, 1.0)}, {F("b", EQ, 2.0)}, "a = 1, b = 2"},
      {{F("b", EQ, 2.0)}, {F("a", EQ, 1.0)}, "a = 1, b = 2"},
      {{F("a", EQ, 1.0), F("c", EQ, 3.0)},
       {F("b", EQ, 2.0), F("d", EQ, 4.0)},
       "a = 1, b = 2, c = 3, d = 4"},
      {{F("a", EQ, "p"), F("x", GT, 1.0)}, {F("a", EQ, "p"), F("x", GT, 2.0)}, "a = p, x > 2"},
      {{F("a", EQ, "p"), F("x", GT, 1.0)}, {F("a", EQ, "q")}, "contradiction"},
      {{F("a", EQ, 1.0), F("x", GT, 1.0)}, {F("x", LT, 0.0)}, "contradiction"},
      // Fields of one list only are never joined, even with several filters.
      {{F("x", GT, 1.0), F("x", GT, 3.0)}, {F("y", EQ, 1.0)}, "x > 1, x > 3, y = 1"},
      // Several filters on one field meet all of the other list's.
      {{F("x", GT, 1.0)}, {F("x", LT, 5.0)}, "x > 1, x < 5"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", LT, 3.0)}, "x > 1, x < 3"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 2.0), F("x", LTE, 4.0)}, "x > 2, x <= 4"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", EQ, 3.0)}, "x = 3"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", EQ, 7.0)}, "contradiction"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", NEQ, 3.0)}, "x > 1, x < 5, x != 3"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", NEQ, 9.0)}, "x > 1, x < 5"},
      {{F("x", GTE, 3.0), F("x", LTE, 3.0)}, {F("x", NEQ, 3.0)}, "contradiction"},
      {{F("x", NEQ, 1.0), F("x", NEQ, 2.0)}, {F("x", EQ, 2.0)}, "contradiction"},
      {{F("x", NEQ, 1.0), F("x", NEQ, 2.0)}, {F("x", EQ, 3.0)}, "x = 3"},
      // What a list already says is not said again, so a nested rule keeps
      // its parent's filters and stays its child.
      {{F("x", GT, 1.0), F("x", LT, 5.0)}, {F("x", GT, 1.0)}, "x > 1, x < 5"},
      {{F("x", GT, 1.0), F("x", GT, 3.0)}, {F("x", GT, 3.0)}, "x > 1, x > 3"},
      {{F("x", NEQ, "a"), F("x", NEQ, "b")}, {F("x", NEQ, "a")}, "x != a, x != b"},
      {{F("x", NEQ, "a")}, {F("x", NEQ, "a"), F("x", NEQ, "b")}, "x != a, x != b"},
      {{F("x", NEQ, "a"), F("x", NEQ, "b")}, {F("x", EQ, "c")}, "x = c"},
      {{F("x", NEQ, "a"), F("x", NEQ, "b")}, {F("x", EQ, "b")}, "contradiction"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(mergeFilters(c.a, c.b)), c.want)
        << "[" << texts(c.a) << "] with [" << texts(c.b) << "]";
  }
}

// The same joining as mergeFilters where it succeeds, but a conflict does not end in a
// contradiction: "x > 5" with "x < 1" keeps "x > 5". The arguments are therefore not
// interchangeable, since it is the first list whose conditions survive.
TEST(CombineFiltersTest, Table) {
  struct Case {
    std::vector<Filter> a, b;
    std::string want;
  } cases[] = {
      {{F("a", EQ, 1.0)}, {F("b", EQ, 2.0)}, "a = 1, b = 2"},
      {{F("b", EQ, 2.0)}, {F("a", EQ, 1.0)}, "a = 1, b = 2"},
      {{F("b", EQ, 2.0)}, {}, "b = 2"},
      {{}, {F("b", EQ, 2.0), F("b", NEQ, 5.0)}, "b = 2, b != 5"},
      {{F("x", GT, 1.0)}, {F("x", GT, 1.0)}, "x > 1"},
      {{F("x", GT, 1.0), F("x", LT, 5.0)},
       {F("x", GT, 1.0), F("y", EQ, 0.0)},
       "x > 1, x < 5, y = 0"},
      // Numeric conditions on a shared field are joined.
      {{F("x", GT, 1.0)}, {F("x", LT, 5.0)}, "x > 1, x < 5"},
      {{F("x", GT, 1.0)}, {F("x", GT, 3.0)}, "x > 3"},
      // Where joining fails, a's conditions stay.
      {{F("x", GT, 5.0)}, {F("x", LT, 1.0)}, "x > 5"},
      {{F("x", EQ, "a")}, {F("x", EQ, "b")}, "x = a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(combineFilters(c.a, c.b)), c.want)
        << "[" << texts(c.a) << "] with [" << texts(c.b) << "]";
  }
}

// One layer's rules for a tree, as dump lines.
std::string layerDump(MSS& m, const std::string& layer, std::vector<std::string> classes = {}) {
  // Without classes, selectors that ask for a class are passed over, so tests of classes have to
  // name them here.
  return dump(m.LayerRules(layer, classes));
}

TEST(LayerRulesTest, LayersAndClasses) {
  Sheet s;
  s.open({{}}).decl("line-width", 1.0).close();
  s.open({{.layer = "b"}}).decl("line-width", 2.0).close();
  s.open({{.layer = "a", .cls = "x"}}).decl("line-color", "red");
  s.open({{.filters = {F("k", EQ, 1.0)}}}).decl("line-opacity", 0.5).close();
  s.close();

  EXPECT_EQ(layerDump(s.tree(), "a"),
            "Rule{\"a\" \"\" \"\" [] Zoom{*} Properties{line-width: 1}}\n");
  // The rule without layer matches what the rule of b does, and would
  // never be reached behind it.
  EXPECT_EQ(layerDump(s.tree(), "b"),
            "Rule{\"b\" \"\" \"\" [] Zoom{*} Properties{line-width: 2}}\n");
  // Nor would the one without class behind the rule of class x.
  EXPECT_EQ(layerDump(s.tree(), "a", {"y", "x"}),
            "Rule{\"a\" \"\" \"x\" [k = 1] Zoom{*} "
            "Properties{line-width: 1line-color: \"red\"line-opacity: 0.5}}\n"
            "Rule{\"a\" \"\" \"x\" [] Zoom{*} Properties{line-width: 1line-color: \"red\"}}\n");
  EXPECT_EQ(layerDump(s.tree(), "c"),
            "Rule{\"c\" \"\" \"\" [] Zoom{*} Properties{line-width: 1}}\n");
}

// A layer's walk passes over the blocks of other layers, yet attachments
// are numbered in the order its own and the layer-less selectors declare
// something for them, and blocks parsed after a first walk are walked too.
TEST(LayerRulesTest, WalksOnlyTheBlocksOfTheLayerInOrder) {
  Decoder d;
  ASSERT_FALSE(
      d.ParseString("#b::z { line-width: 1; }\n"
                    "::y { line-width: 2; }\n"
                    "#a::x { line-width: 3; }\n"
                    "#a::y, #b::y { line-color: red; }\n"
                    "#b { line-opacity: 0.5; }\n"
                    "#a::z[k = 1] { line-width: 4; }\n"));
  ASSERT_FALSE(d.Evaluate());
  const std::string red = "color.RGBA{R:1, G:0, B:0, A:1}";
  EXPECT_EQ(dump(d.MSS().LayerRules("a", {})),
            "Rule{\"a\" \"y\" \"\" [] Zoom{*} Properties{line-width: 2line-color: " + red +
                "}}\n"
                "Rule{\"a\" \"x\" \"\" [] Zoom{*} Properties{line-width: 3}}\n"
                "Rule{\"a\" \"z\" \"\" [k = 1] Zoom{*} Properties{line-width: 4}}\n");
  EXPECT_EQ(dump(d.MSS().LayerRules("b", {})),
            "Rule{\"b\" \"z\" \"\" [] Zoom{*} Properties{line-width: 1}}\n"
            "Rule{\"b\" \"y\" \"\" [] Zoom{*} Properties{line-width: 2line-color: " +
                red +
                "}}\n"
                "Rule{\"b\" \"\" \"\" [] Zoom{*} Properties{line-opacity: 0.5}}\n");
  ASSERT_FALSE(d.ParseString("#a::w { line-width: 5; }"));
  ASSERT_FALSE(d.Evaluate());
  EXPECT_EQ(dump(d.MSS().LayerRules("a", {})),
            "Rule{\"a\" \"y\" \"\" [] Zoom{*} Properties{line-width: 2line-color: " + red +
                "}}\n"
                "Rule{\"a\" \"x\" \"\" [] Zoom{*} Properties{line-width: 3}}\n"
                "Rule{\"a\" \"z\" \"\" [k = 1] Zoom{*} Properties{line-width: 4}}\n"
                "Rule{\"a\" \"w\" \"\" [] Zoom{*} Properties{line-width: 5}}\n");
  EXPECT_EQ(dump(d.MSS().LayerRules("c", {})),
            "Rule{\"c\" \"y\" \"\" [] Zoom{*} Properties{line-width: 2}}\n");
}

// Covers three ways to an empty answer: the blocks are for another layer, the block matches but
// declares nothing, and the tree has no blocks at all.
TEST(LayerRulesTest, NothingApplies) {
  Sheet s;
  s.open({{.layer = "b"}}).decl("line-width", 2.0).close();
  s.open({{.layer = "a"}}).close();  // no declarations: no rule
  EXPECT_TRUE(s.tree().LayerRules("a", {}).empty());
  Sheet empty;
  EXPECT_TRUE(empty.tree().LayerRules("a", {}).empty());
}

// Nested selectors: the inner rule's filters and zoom range, or "" when the
// inner selector is passed over.
TEST(LayerRulesTest, NestedConditions) {
  struct Case {
    std::string name;
    Sel outer, inner;
    std::string want;
  } cases[] = {
      {"tighter lower bound",
       {.filters = {F("x", GT, 1.0)}},
       {.filters = {F("x", GT, 3.0)}},
       "[x > 3] Zoom{*}"},
      {"interval",
       {.filters = {F("x", GT, 1.0)}},
       {.filters = {F("x", LT, 5.0)}},
       "[x > 1 x < 5] Zoom{*}"},
      {"equality inside a bound",
       {.filters = {F("x", GT, 1.0)}},
       {.filters = {F("x", EQ, 3.0)}},
       "[x = 3] Zoom{*}"},
      {"same equality",
       {.filters = {F("x", EQ, 1.0)}},
       {.filters = {F("x", EQ, 1.0)}},
       "[x = 1] Zoom{*}"},
      {"empty interval", {.filters = {F("x", GT, 5.0)}}, {.filters = {F("x", LT, 1.0)}}, ""},
      {"text bounds", {.filters = {F("x", GT, "m")}}, {.filters = {F("x", GT, "n")}}, ""},
      {"other field",
       {.filters = {F("b", EQ, "q")}},
       {.filters = {F("a", EQ, 1.0)}},
       "[a = 1 b = q] Zoom{*}"},
      {"zoom intersection", {.zooms = {{GTE, 5}}}, {.zooms = {{LTE, 10}}}, "[] Zoom{5 6 7 8 9 10}"},
      {"disjoint zooms", {.zooms = {{GTE, 10}}}, {.zooms = {{LT, 5}}}, ""},
      {"inner zoom excludes every level", {}, {.zooms = {{GT, 30}}}, ""},
      {"outer zoom excludes every level", {.zooms = {{GT, 30}}}, {}, ""},
      {"no zoom conditions", {}, {}, "[] Zoom{*}"},
      {"inner layer differs", {}, {.layer = "b"}, ""},
      {"inner class not listed", {}, {.cls = "z"}, ""},
  };
  // The outer selector gets layer "a" here so that the table need not repeat it, and class "x" is
  // the only one asked for. An inner selector of layer "b" or class "z" is therefore passed over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    Sel outer = c.outer;
    outer.layer = "a";
    // Both blocks need a declaration, because a block without one makes no rule and the inner rule
    // would then no longer be the second.
    s.open({outer}).decl("line-width", 1.0);
    s.open({c.inner}).decl("line-color", "red").close();
    s.close();
    // The inner selector's own rule is the second one the walk makes.
    std::string got;
    for (const Rule& r : s.tree().LayerRules("a", {"x"})) {
      // The first rule a walk makes has order 2 and the next one 3, so 3 picks the inner
      // selector's rule wherever it stands in the answer. When that selector is passed over no
      // rule has this order and the text stays empty, as it does when the outer selector already
      // fails.
      if (r.order != 3) continue;
      const std::string t = r.String();
      // The first " [" in the text opens the filter list, as layer, attachment and class contain
      // none. Cutting from there to " Properties{" leaves, for example, "[x > 3] Zoom{*}".
      const size_t open = t.find(" [") + 1;
      got = t.substr(open, t.find(" Properties{") - open);
    }
    EXPECT_EQ(got, c.want);
  }
}

// The inner block has no zoom condition of its own, but it inherits the outer range, which holds
// no level. Passing over the outer selector must therefore drop everything nested in it.
TEST(LayerRulesTest, TopLevelSelectorWithoutLevels) {
  Sheet s;
  s.open({{.layer = "a", .zooms = {{GT, 30}}}}).decl("line-width", 1.0);
  s.open({{}}).decl("line-color", "red").close();
  s.close();
  EXPECT_EQ(layerDump(s.tree(), "a"), "");
}

// The filters come out ordered by field, b, x, z, and the two on x keep the order they were
// written in: the lower bound was given before the upper one.
TEST(LayerRulesTest, SelectorFiltersAreSortedInTheTree) {
  Sheet s;
  s.open({{.layer = "a",
           .filters = {F("z", EQ, 1.0), F("x", GT, 1.0), F("b", EQ, 2.0), F("x", LT, 5.0)}}})
      .decl("line-width", 1.0)
      .close();
  EXPECT_EQ(layerDump(s.tree(), "a"),
            "Rule{\"a\" \"\" \"\" [b = 2 x > 1 x < 5 z = 1] Zoom{*} Properties{line-width: 1}}\n");
  // Looks at the selector in the tree and not at an answered rule, so it checks that the tree's
  // own list was put in order and not just a copy.
  EXPECT_EQ(texts(s.tree().root().blocks[0]->selectors[0]->Filters), "b = 2, x > 1, x < 5, z = 1");
  // A second call finds the list sorted and answers the same.
  EXPECT_EQ(layerDump(s.tree(), "a"),
            "Rule{\"a\" \"\" \"\" [b = 2 x > 1 x < 5 z = 1] Zoom{*} Properties{line-width: 1}}\n");
}

// The inner selector has no filters of its own and takes over both bounds. With equal filters and
// fewer levels it is a child of the outer rule, so it stands first and takes the width of 1 that
// it lacks.
TEST(LayerRulesTest, InnerRuleInheritsFromAnInterval) {
  Sheet s;
  s.open({{.layer = "a", .filters = {F("x", GT, 1.0), F("x", LT, 5.0)}}}).decl("line-width", 1.0);
  s.open({{.zooms = {{GTE, 10}}}}).decl("line-color", "red").close();
  s.close();
  EXPECT_EQ(layerDump(s.tree(), "a"),
            "Rule{\"a\" \"\" \"\" [x > 1 x < 5] Zoom{>=10} "
            "Properties{line-width: 1line-color: \"red\"}}\n"
            "Rule{\"a\" \"\" \"\" [x > 1 x < 5] Zoom{*} Properties{line-width: 1}}\n");
}

// Three selectors share one block, but the one for layer b is passed over, which leaves two rules.
// They are equally specific, and of such rules the one made later comes first, so k = 2 stands
// before k = 1.
TEST(LayerRulesTest, CommaListGivesOneRuleEach) {
  Sheet s;
  s.open({{.layer = "a", .filters = {F("k", EQ, 1.0)}},
          {.layer = "a", .filters = {F("k", EQ, 2.0)}},
          {.layer = "b"}})
      .decl("line-width", 1.0)
      .close();
  const std::vector<Rule> rules = s.tree().LayerRules("a", {});
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].String(), "Rule{\"a\" \"\" \"\" [k = 2] Zoom{*} Properties{line-width: 1}}");
  EXPECT_EQ(rules[1].String(), "Rule{\"a\" \"\" \"\" [k = 1] Zoom{*} Properties{line-width: 1}}");
  // Each rule owns its copy of the block's declarations.
  EXPECT_NE(rules[0].Properties.get(), rules[1].Properties.get());
  // The numbers follow the order in which the selectors were written, while the answer is sorted:
  // k = 1 was made first and has 2, k = 2 has 3.
  EXPECT_EQ(rules[0].order, 3);
  EXPECT_EQ(rules[1].order, 2);
  // The entries carry the specificity of the rule that made them.
  EXPECT_EQ(rules[0].Properties->find(key{"line-width", ""})->spec, (specificity{1, 0, 1, 1}));
}

// A nested block's declarations win over its parent's for the features
// both match, also where its filters repeat the parent's or merge into fewer.
TEST(LayerRulesTest, NestedBlockOverridesItsParent) {
  struct Case {
    const char* sheet;
    std::string want;
  } cases[] = {
      {"#l[feature = 'a'][zoom >= 16], #l[feature = 'b'][zoom >= 13] { marker-file: url('x.svg'); "
       "[feature = 'a'] { marker-fill: #666; } marker-fill: #0092da; }",
       "[feature = a] Zoom{>=16} Properties{marker-file: \"x.svg\"marker-fill: "
       "color.RGBA{R:0.4, G:0.4, B:0.4, A:1}}\n"
       "[feature = b] Zoom{>=13} Properties{marker-file: \"x.svg\"marker-fill: "
       "color.RGBA{R:0, G:0.5725490196078431, B:0.8549019607843137, A:1}}\n"},
      {"#l[x > 1][x < 5] { [x = 3] { line-width: 2; } line-width: 1; }",
       "[x = 3] Zoom{*} Properties{line-width: 2}\n"
       "[x > 1 x < 5] Zoom{*} Properties{line-width: 1}\n"},
      {"#l { [zoom >= 0] { line-width: 2; } line-width: 1; }",
       "[] Zoom{*} Properties{line-width: 2}\n"},
      // Among blocks at one depth the later declaration still wins.
      {"#l { line-width: 1; } #l { line-width: 2; }", "[] Zoom{*} Properties{line-width: 2}\n"},
  };
  for (const Case& c : cases) {
    Decoder d;
    ASSERT_FALSE(d.ParseString(c.sheet)) << c.sheet;
    ASSERT_FALSE(d.Evaluate());
    std::string got;
    for (const Rule& r : d.MSS().LayerRules("l", {})) {
      const std::string line = r.String();
      got += line.substr(line.find('['), line.size() - line.find('[') - 1) + "\n";
    }
    EXPECT_EQ(got, c.want) << c.sheet;
  }
}

// Thresholds on two fields of one layer: x > 1 .. x > k and y < 1 .. y < k.
std::string thresholds(int k) {
  std::string sheet;
  for (int i = 1; i <= k; ++i) {
    sheet += "#a[x > " + std::to_string(i) + "] { line-width: " + std::to_string(i) + "; }\n";
  }
  for (int i = 1; i <= k; ++i) {
    sheet += "#a[y < " + std::to_string(i) + "] { line-opacity: " + std::to_string(i) + "; }\n";
  }
  return sheet;
}

// The cascade's work is bounded: a layer past the limit is refused with
// one error naming it, and no rules; other layers are not affected. The
// thresholds, which once took exponential time, stay well inside the
// default limit (which also bounds the pairs compared) at sizes where they
// took minutes.
TEST(LayerRulesTest, RuleLimit) {
  Decoder d;
  ASSERT_FALSE(d.ParseString(thresholds(20) + "#b { line-width: 1; }\n"));
  ASSERT_FALSE(d.Evaluate());
  std::vector<Rule> rules;
  auto err = d.MSS().LayerRules("a", {}, 300, rules);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(),
            "layer \"a\": its rule cascade makes more than 300 rules, or takes as long (the limit "
            "max_layer_rules)");
  EXPECT_TRUE(rules.empty());
  // Fewer selectors than the limit, but more rules than the layer's own.
  EXPECT_TRUE(d.MSS().LayerRules("a", {}, 49, rules));
  EXPECT_FALSE(d.MSS().LayerRules("b", {}, 1, rules));
  EXPECT_EQ(rules.size(), 1u);

  ASSERT_FALSE(d.MSS().LayerRules("a", {}, kDefaultMaxLayerRules, rules));
  EXPECT_EQ(rules.size(), 440u);
  // The unlimited form answers the same.
  EXPECT_EQ(dump(d.MSS().LayerRules("a", {})), dump(rules));
  // Each x bound with each y bound, each alone, and the layer's rules: the
  // rule for x > 20 and y < 3 carries the declarations of the rules that
  // cover it, the later one winning between bounds of one field.
  bool found = false;
  for (const Rule& r : rules) {
    if (r.String().find("[x > 20 y < 3]") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(r.Properties->GetFloat("line-width"), std::optional<double>(20));
    EXPECT_EQ(r.Properties->GetFloat("line-opacity"), std::optional<double>(20));
  }
  EXPECT_TRUE(found);
}

// Attachments, the default one among them, come in the order of their
// first declarations, which puts a casing written first underneath; a
// sheet that writes the default attachment first keeps it first. A block
// without declarations of its own does not count, so in #a { ::casing
// {..} line-width: ..; } the casing comes first too.
TEST(LayerRulesTest, AttachmentsComeInTheOrderOfTheirFirstDeclarations) {
  struct Case {
    const char* sheet;
    std::vector<std::string> attachments;
  } cases[] = {
      {"#a::glow { line-width: 2; } #a { line-width: 1; }", {"glow", ""}},
      {"#a { line-width: 1; } #a::glow { line-width: 2; }", {"", "glow"}},
      {"#a { ::casing { line-width: 4; } line-width: 1; }", {"casing", ""}},
      {"#a { line-width: 1; ::casing { line-width: 4; } }", {"", "casing"}},
      {"#a { ::casing { line-width: 4; } [k = 1] { line-width: 1; } }", {"casing", ""}},
      // ::x is met first, but ::y declares first.
      {"#a::x { ::y { line-width: 1; } } #a::x { line-width: 2; } #a::z { line-width: 3; } "
       "#a { line-width: 4; } #a::y[k = 1] { line-width: 5; }",
       {"y", "y", "x", "z", ""}},
      // The layer's other rules do not reorder them.
      {"#b { line-width: 1; } #a::glow { line-width: 2; } [k = 2] { line-width: 3; }",
       {"glow", ""}},
  };
  for (const Case& c : cases) {
    Decoder d;
    ASSERT_FALSE(d.ParseString(c.sheet)) << c.sheet;
    ASSERT_FALSE(d.Evaluate());
    std::vector<std::string> got;
    for (const Rule& r : d.MSS().LayerRules("a", {})) got.push_back(r.Attachment);
    EXPECT_EQ(got, c.attachments) << c.sheet;
  }
}

// Equal selectors in separate blocks fold into one rule. Of the two widths, the 2 was declared
// later and replaces the 1; the colour has no rival. The colour prints first because its
// declaration number is 2 and that of the remaining width is 3.
TEST(LayerRulesTest, RepeatedSelectorGivesOneRule) {
  Sheet s;
  s.open({{.layer = "a"}}).decl("line-width", 1.0).close();
  s.open({{.layer = "a"}}).decl("line-color", "red").decl("line-width", 2.0).close();
  EXPECT_EQ(layerDump(s.tree(), "a"),
            "Rule{\"a\" \"\" \"\" [] Zoom{*} Properties{line-color: \"red\"line-width: 2}}\n");
}

TEST(LayerRulesTest, DedupKeepsRulesThatOnlyHashAlike) {
  // Layer "roads" without attachment and no layer with attachment "roads";
  // a number and a text filter that print alike.
  Sheet s;
  s.open({{.layer = "roads"}}).decl("line-width", 1.0).close();
  s.open({{.attachment = "roads"}}).decl("line-color", "red").close();
  s.open({{.layer = "roads", .filters = {F("x", EQ, 1.0)}}}).decl("line-opacity", 0.5).close();
  s.open({{.layer = "roads", .filters = {F("x", EQ, "1")}}}).decl("line-opacity", 0.25).close();
  // The first two rules print the same filter and only the opacity tells them apart: the text "1"
  // was written last and comes first with 0.25, the number follows with 0.5. Both take the width
  // from the plain rule. The rule of attachment "roads" neither gives nor takes anything.
  EXPECT_EQ(layerDump(s.tree(), "roads"),
            "Rule{\"roads\" \"\" \"\" [x = 1] Zoom{*} Properties{line-width: 1line-opacity: "
            "0.25}}\n"
            "Rule{\"roads\" \"\" \"\" [x = 1] Zoom{*} Properties{line-width: 1line-opacity: "
            "0.5}}\n"
            "Rule{\"roads\" \"\" \"\" [] Zoom{*} Properties{line-width: 1}}\n"
            "Rule{\"roads\" \"roads\" \"\" [] Zoom{*} Properties{line-color: \"red\"}}\n");
}

// Rules that differ only in their class become one, named after the class listed first. The value
// does not follow that order: with {"x", "y"} the rule is called x but has the width of y, as that
// was declared later. With "x" alone the other selector does not apply at all, and the width stays
// 1.
TEST(LayerRulesTest, ClassesMerge) {
  struct Case {
    std::vector<std::string> classes;
    std::string want;
  } cases[] = {
      {{"y", "x"}, "Rule{\"a\" \"\" \"y\" [] Zoom{*} Properties{line-width: 2}}\n"},
      {{"x", "y"}, "Rule{\"a\" \"\" \"x\" [] Zoom{*} Properties{line-width: 2}}\n"},
      {{"x"}, "Rule{\"a\" \"\" \"x\" [] Zoom{*} Properties{line-width: 1}}\n"},
  };
  for (const auto& c : cases) {
    Sheet s;
    s.open({{.layer = "a", .cls = "x"}}).decl("line-width", 1.0).close();
    s.open({{.layer = "a", .cls = "y"}}).decl("line-width", 2.0).close();
    EXPECT_EQ(layerDump(s.tree(), "a", c.classes), c.want);
  }
}

// Names come in the order they are first met and once each. Blocks without declarations count, a
// selector without a layer adds "", and a layer named only in a nested block, such as "inner", is
// left out.
TEST(LayersTest, TopLevelNames) {
  Sheet s;
  s.open({{.layer = "a"}}).decl("line-width", 1.0);
  s.open({{.layer = "inner"}}).decl("line-width", 1.0).close();
  s.close();
  s.open({{.layer = "b"}}).close();
  s.open({{.layer = "a"}, {.cls = "x"}}).close();
  s.open({{.layer = "b", .attachment = "glow"}}).close();
  EXPECT_EQ(s.tree().Layers(), (std::vector<std::string>{"a", "b", ""}));
  Sheet empty;
  EXPECT_TRUE(empty.tree().Layers().empty());
}

// Rules made by hand, each with its own property set.
struct RuleSpec {
  std::string layer = {};
  std::string attachment = {};
  std::string cls = {};
  std::vector<Filter> filters = {};
  // Holds on every level unless a test says otherwise, which prints as Zoom{*}.
  ZoomRange zoom = AllZoom;
  // Becomes Rule::order. The ChildrenFirst table uses it to tell rules apart, so it has to be
  // unique within one case there.
  int order = 0;
  std::vector<std::pair<std::string, Value>> decls = {};
  int index = 0;  // declaration number of the first declaration
};

// Every call makes a new Properties, so filling one rule cannot change another through shared
// storage. Two rules built from the same spec are equal in their conditions but still own separate
// sets.
Rule R(RuleSpec s) {
  Rule r;
  r.Layer = s.layer;
  r.Attachment = s.attachment;
  r.Class = s.cls;
  r.Filters = s.filters;
  r.Zoom = s.zoom;
  r.order = s.order;
  r.Properties = std::make_shared<Properties>();
  // Declarations are numbered upwards from s.index, so two of them starting at 1 get 1 and 2.
  // Choose the start so that the ranges of different rules reflect which was declared later; the
  // cascade uses these numbers when the specificity is equal.
  int index = s.index;
  for (auto& [name, v] : s.decls) {
    position p;
    p.index = index++;
    r.Properties->setPos(key{name, ""}, v, p);
    // The specificity is that of the rule itself, so this runs after layer, class, filters and
    // zoom have been set above.
    r.Properties->setSpecificity(key{name, ""}, r.specificity());
  }
  return r;
}

TEST(ExtendRuleTest, CombinedRulesStandBeforeTheRuleTheyExtend) {
  // r overlaps s2 and s1, giving n1 = r+s2 and n2 = r+s1; each of those
  // overlaps the other, giving m1 from n1; the same combination from n2
  // goes into m1 instead of being made and extended again, so the list
  // reads m1, n1, n2, r.
  std::vector<Rule> list = {
      R({.layer = "L",
         .filters = {F("a", EQ, 1.0)},
         .order = 4,
         .decls = {{"line-opacity", 0.5}},
         .index = 3}),
      R({.layer = "L",
         .filters = {F("c", EQ, 1.0)},
         .order = 3,
         .decls = {{"line-color", "red"}},
         .index = 2}),
      R({.layer = "L",
         .filters = {F("b", EQ, 1.0)},
         .order = 2,
         .decls = {{"line-width", 1.0}},
         .index = 1}),
  };
  EXPECT_EQ(extendRule(list[0], list, 0), 3u);
  EXPECT_EQ(dump(list),
            "Rule{\"L\" \"\" \"\" [a = 1 b = 1 c = 1] Zoom{*} "
            "Properties{line-width: 1line-color: \"red\"line-opacity: 0.5}}\n"
            "Rule{\"L\" \"\" \"\" [a = 1 c = 1] Zoom{*} "
            "Properties{line-color: \"red\"line-opacity: 0.5}}\n"
            "Rule{\"L\" \"\" \"\" [a = 1 b = 1] Zoom{*} "
            "Properties{line-width: 1line-opacity: 0.5}}\n"
            "Rule{\"L\" \"\" \"\" [a = 1] Zoom{*} Properties{line-opacity: 0.5}}\n"
            "Rule{\"L\" \"\" \"\" [c = 1] Zoom{*} Properties{line-color: \"red\"}}\n"
            "Rule{\"L\" \"\" \"\" [b = 1] Zoom{*} Properties{line-width: 1}}\n");
  EXPECT_EQ(list[0].order, 0);

  // A rule with nothing after it yields nothing.
  std::vector<Rule> one = {R({.layer = "L", .decls = {{"line-width", 1.0}}})};
  EXPECT_EQ(extendRule(one[0], one, 0), 0u);
  EXPECT_EQ(one.size(), 1u);
}

TEST(FillPropertiesTest, ChildTakesWhatItLacksAndKeepsWhatIsMoreSpecific) {
  Rule child =
      R({.layer = "a", .filters = {F("k", EQ, 1.0)}, .decls = {{"line-width", 3.0}}, .index = 5});
  std::vector<Rule> later = {
      R({.layer = "a", .decls = {{"line-width", 1.0}, {"line-color", "black"}}, .index = 1}),
  };
  // The later rule holds wherever the child does, so combining the two would only give the child
  // again. It is filled in place and no new rule is answered: black is taken over, and the width
  // of 3 stays because the filter makes it more specific.
  EXPECT_TRUE(fillProperties(child, later).empty());
  EXPECT_EQ(child.Properties->String(), "Properties{line-color: \"black\"line-width: 3}");
  // The more general rule is left as it was.
  EXPECT_EQ(later[0].Properties->String(), "Properties{line-width: 1line-color: \"black\"}");
}

TEST(FillPropertiesTest, CombinationEqualToALaterRuleUpdatesIt) {
  // r = [k=1] all levels; s = [] from level 10; t = [k=1] from level 10
  // already stands later: the combination of r and s is t, which takes r's
  // declarations it lacks instead of a new rule being made.
  Rule r =
      R({.layer = "a", .filters = {F("k", EQ, 1.0)}, .decls = {{"line-width", 3.0}}, .index = 1});
  std::vector<Rule> later = {
      R({.layer = "a", .zoom = levels(10, 30), .decls = {{"line-color", "red"}}, .index = 2}),
      R({.layer = "a",
         .filters = {F("k", EQ, 1.0)},
         .zoom = levels(10, 30),
         .decls = {{"line-opacity", 0.5}},
         .index = 3}),
  };
  // r has the filter and s the level limit, so together they hold for k = 1 from level 10, which
  // is exactly t. Making a new rule would duplicate t, so t itself takes the width from r and red
  // from s and keeps its opacity.
  EXPECT_TRUE(fillProperties(r, later).empty());
  EXPECT_EQ(later[1].Properties->String(),
            "Properties{line-width: 3line-color: \"red\"line-opacity: 0.5}");
  // r also holds below level 10, where s does not, so it must not take red for itself.
  EXPECT_EQ(r.Properties->String(), "Properties{line-width: 3}");
}

// Rules are equal when layer, attachment, class, filters and zoom all agree; the properties do not
// count. The cases include near misses: "ab" with "c" and "a" with "bc" are the same letters when
// joined, and 1 and "1" print alike.
TEST(DedupTest, DropsOnlyEqualRules) {
  std::vector<Rule> rules = {
      R({.layer = "a", .decls = {{"line-width", 1.0}}}),
      R({.layer = "a", .decls = {{"line-width", 2.0}}}),  // same: dropped
      R({.layer = "a", .cls = "x", .decls = {{"line-width", 3.0}}}),
      R({.layer = "a", .zoom = levels(0, 29), .decls = {{"line-width", 4.0}}}),
      R({.layer = "a", .filters = {F("x", EQ, 1.0)}}),
      R({.layer = "a", .filters = {F("x", EQ, "1")}}),
      R({.layer = "ab", .attachment = "c"}),
      R({.layer = "a", .attachment = "bc"}),
      R({.layer = "a", .filters = {F("x", EQ, 1.0)}, .decls = {{"line-width", 5.0}}}),  // dropped
  };
  // The first of several equal rules stays just as it is. The widths 2 and 5 vanish with their
  // rules instead of being merged, so the first [x = 1] rule still has no properties.
  EXPECT_EQ(dump(dedup(rules)),
            "Rule{\"a\" \"\" \"\" [] Zoom{*} Properties{line-width: 1}}\n"
            "Rule{\"a\" \"\" \"x\" [] Zoom{*} Properties{line-width: 3}}\n"
            "Rule{\"a\" \"\" \"\" [] Zoom{<=29} Properties{line-width: 4}}\n"
            "Rule{\"a\" \"\" \"\" [x = 1] Zoom{*} Properties{}}\n"
            "Rule{\"a\" \"\" \"\" [x = 1] Zoom{*} Properties{}}\n"
            "Rule{\"ab\" \"c\" \"\" [] Zoom{*} Properties{}}\n"
            "Rule{\"a\" \"bc\" \"\" [] Zoom{*} Properties{}}\n");
}

TEST(DedupMergeClassesTest, Cases) {
  // "major" has index 0 and "minor" 1, and a rule without a class ranks behind both. Of two rules
  // that differ only in class, the lower index is kept at the place of the earlier rule, and it
  // takes the properties it lacks from the other. With equal ranks the later rule is dropped
  // together with its properties.
  const std::vector<std::string> classes = {"major", "minor"};
  struct Case {
    std::string name;
    std::vector<RuleSpec> rules;
    std::string want;
  } cases[] = {
      {"the listed class wins over none and takes its place",
       {{.layer = "a", .decls = {{"line-width", 1.0}, {"line-color", "black"}}, .index = 1},
        {.layer = "a", .cls = "minor", .decls = {{"line-width", 2.0}}, .index = 5}},
       "Rule{\"a\" \"\" \"minor\" [] Zoom{*} Properties{line-color: \"black\"line-width: 2}}\n"},
      {"the class listed first wins",
       {{.layer = "a", .cls = "minor", .decls = {{"line-width", 2.0}}, .index = 5},
        {.layer = "a", .cls = "major", .decls = {{"line-color", "red"}}, .index = 7},
        {.layer = "b", .decls = {{"line-width", 9.0}}, .index = 9}},
       "Rule{\"a\" \"\" \"major\" [] Zoom{*} Properties{line-width: 2line-color: \"red\"}}\n"
       "Rule{\"b\" \"\" \"\" [] Zoom{*} Properties{line-width: 9}}\n"},
      {"the kept rule takes what it lacks from a later one",
       {{.layer = "a", .cls = "major", .decls = {{"line-width", 3.0}}, .index = 5},
        {.layer = "a", .decls = {{"line-width", 1.0}, {"line-cap", "round"}}, .index = 1}},
       "Rule{\"a\" \"\" \"major\" [] Zoom{*} Properties{line-cap: \"round\"line-width: 3}}\n"},
      {"equal classes: the later rule is dropped, nothing moves",
       {{.layer = "a", .cls = "major", .decls = {{"line-width", 3.0}}, .index = 5},
        {.layer = "a", .cls = "major", .decls = {{"line-color", "red"}}, .index = 6}},
       "Rule{\"a\" \"\" \"major\" [] Zoom{*} Properties{line-width: 3}}\n"},
      {"neither class listed: the later rule is dropped, nothing moves",
       {{.layer = "a", .decls = {{"line-cap", "round"}}, .index = 7},
        {.layer = "a", .decls = {{"line-join", "bevel"}}, .index = 8}},
       "Rule{\"a\" \"\" \"\" [] Zoom{*} Properties{line-cap: \"round\"}}\n"},
      {"rules that differ in more than the class stay",
       {{.layer = "a", .cls = "major", .zoom = levels(10, 30), .index = 1},
        {.layer = "a", .cls = "minor", .index = 2},
        {.layer = "a", .filters = {F("x", EQ, 1.0)}, .index = 3},
        {.layer = "a", .filters = {F("x", EQ, "1")}, .index = 4}},
       "Rule{\"a\" \"\" \"major\" [] Zoom{>=10} Properties{}}\n"
       "Rule{\"a\" \"\" \"minor\" [] Zoom{*} Properties{}}\n"
       "Rule{\"a\" \"\" \"\" [x = 1] Zoom{*} Properties{}}\n"
       "Rule{\"a\" \"\" \"\" [x = 1] Zoom{*} Properties{}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rule> rules;
    for (const RuleSpec& s : c.rules) rules.push_back(R(s));
    EXPECT_EQ(dump(dedupMergeClasses(rules, classes)), c.want);
  }
}

// A child holds only where its parent does: c asks for more filters than p, and z for fewer
// levels. A child behind a parent moves to just before the first one and no further, so {x, p, c}
// gives x, c, p. The rules p and twin have the same conditions and neither counts as the narrower
// one, so they stay put, and glow is not moved because its attachment differs.
TEST(ChildrenFirstTest, Table) {
  const RuleSpec all{.layer = "a", .order = 1};
  const RuleSpec p{.layer = "a", .filters = {F("k", EQ, 1.0)}, .order = 2};
  const RuleSpec c{.layer = "a", .filters = {F("j", EQ, 1.0), F("k", EQ, 1.0)}, .order = 3};
  const RuleSpec x{.layer = "a", .filters = {F("x", EQ, 1.0)}, .order = 4};
  const RuleSpec z{.layer = "a", .filters = {F("k", EQ, 1.0)}, .zoom = levels(10, 30), .order = 5};
  const RuleSpec glow{.layer = "a", .attachment = "glow", .filters = {F("k", EQ, 1.0)}, .order = 6};
  const RuleSpec twin{.layer = "a", .filters = {F("k", EQ, 1.0)}, .order = 7};
  struct Case {
    std::string name;
    std::vector<RuleSpec> in;
    std::vector<int> want;  // orders
  } cases[] = {
      {"ordered", {c, p, all}, {3, 2, 1}},
      {"child behind its parent", {p, c}, {3, 2}},
      {"before the first parent only", {x, p, c}, {4, 3, 2}},
      {"chain", {all, p, c}, {3, 2, 1}},
      {"narrower zoom", {p, z}, {5, 2}},
      {"other attachment stays", {p, glow}, {2, 6}},
      {"equal conditions keep their order", {p, twin}, {2, 7}},
      {"unrelated keep their order", {x, all, p}, {4, 2, 1}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::vector<Rule> rules;
    for (const RuleSpec& s : cs.in) rules.push_back(R(s));
    // The order numbers stand in for the rules, as p and twin would print the same text and a swap
    // of the two would go unnoticed in a dump.
    std::vector<int> got;
    for (const Rule& r : childrenFirst(rules)) got.push_back(r.order);
    EXPECT_EQ(got, cs.want);
  }
}

// The first place in the list counts, so "a" is 0 although it is also at 2. A name that is not
// listed gets the largest int and ranks behind every listed one. The empty class counts as not
// listed even when the list contains an empty string.
TEST(ClassIndexTest, Table) {
  const std::vector<std::string> classes = {"a", "b", "a"};
  EXPECT_EQ(classIndex("a", classes), 0);
  EXPECT_EQ(classIndex("b", classes), 1);
  EXPECT_EQ(classIndex("c", classes), 0x7FFFFFFF);
  EXPECT_EQ(classIndex("", classes), 0x7FFFFFFF);
  EXPECT_EQ(classIndex("", {""}), 0x7FFFFFFF);
}

TEST(SortedRulesTest, WorkedExample) {
  // #roads { line-color: black; line-width: 1 } #roads[type='primary'] {
  // line-width: 3 } #roads[zoom>=10] { line-color: red }
  Sheet s;
  s.open({{.layer = "roads"}}).decl("line-color", "black").decl("line-width", 1.0).close();
  s.open({{.layer = "roads", .filters = {F("type", EQ, "primary")}}})
      .decl("line-width", 3.0)
      .close();
  s.open({{.layer = "roads", .zooms = {{GTE, 10}}}}).decl("line-color", "red").close();
  // Three selectors give four rules. The first is written nowhere: it is the overlap of the type
  // filter and the level limit, and it has to stand before both to be found first, with 3 from one
  // and red from the other. The type rule takes black from the plain rule, and the zoom rule takes
  // its width of 1.
  EXPECT_EQ(layerDump(s.tree(), "roads"),
            "Rule{\"roads\" \"\" \"\" [type = primary] Zoom{>=10} "
            "Properties{line-width: 3line-color: \"red\"}}\n"
            "Rule{\"roads\" \"\" \"\" [type = primary] Zoom{*} "
            "Properties{line-color: \"black\"line-width: 3}}\n"
            "Rule{\"roads\" \"\" \"\" [] Zoom{>=10} "
            "Properties{line-width: 1line-color: \"red\"}}\n"
            "Rule{\"roads\" \"\" \"\" [] Zoom{*} "
            "Properties{line-color: \"black\"line-width: 1}}\n");
}

// Gives no value when the file cannot be opened, and an empty string when it is merely empty, so
// callers can tell the two apart. Binary mode keeps the line ends as they are, which the byte for
// byte golden comparison needs.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Style sheets in testdata/cascade and the rules dump of one layer. Set
// QUORBEL_UPDATE_GOLDEN=1 to rewrite the .rules files after a deliberate change.
TEST(GoldenTest, RulesDumps) {
  // The sheet and the golden file are named separately because one sheet can serve several cases:
  // "nested" is dumped once without classes and once with "major", each into its own file.
  struct Case {
    std::string sheet, golden, layer;
    std::vector<std::string> classes;
  } cases[] = {
      {"worked_example", "worked_example", "roads", {}},
      {"four_rules", "four_rules", "a", {}},
      {"nested", "nested", "roads", {}},
      {"nested", "nested-major", "roads", {"major"}},
      {"thresholds", "thresholds-water", "water", {}},
      {"thresholds", "thresholds-lanes", "lanes", {}},
      {"thresholds", "thresholds-depth", "depth", {}},
  };
  const std::string dir = std::string(QUORBEL_TESTDATA) + "/cascade/";
  // Only the presence of the variable is tested, so any value switches to rewriting.
  const bool update = std::getenv("QUORBEL_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    std::optional<std::string> text = readFile(dir + c.sheet + ".mss");
    ASSERT_TRUE(text) << dir + c.sheet + ".mss";
    Decoder d;
    // A Status is true when there is an error, hence ASSERT_FALSE, and its text is read only in
    // that case. The rules can be asked for once both parsing and evaluation have succeeded.
    base::Status err = d.ParseString(*text);
    ASSERT_FALSE(err) << err->text();
    err = d.Evaluate();
    ASSERT_FALSE(err) << err->text();
    const std::string got = dump(d.MSS().LayerRules(c.layer, c.classes));
    const std::string path = dir + c.golden + ".rules";
    // When rewriting, nothing is compared and the case passes with whatever the cascade gives now.
    // The difference in the .rules files is then the only check of the change.
    if (update) {
      std::ofstream(path, std::ios::binary) << got;
      continue;
    }
    std::optional<std::string> want = readFile(path);
    ASSERT_TRUE(want) << path;
    EXPECT_EQ(got, *want);
  }
}

// Splits at any run of white space, so repeated or outer blanks give no empty names and an empty
// text gives an empty list.
std::vector<std::string> splitBlanks(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A large real-world project: every layer's rules come out without error,
// and the answered lists keep the cascade's invariants.
TEST(CorpusTest, OsmCarto) {
  const std::string dir = std::string(QUORBEL_CORPUS) + "/osm-carto-v5.9.0";
  std::ifstream in(dir + "/project.mml");
  // The corpus is optional: without the project the test is skipped, not failed. Once the project
  // is there, a missing sheet or one that does not parse does fail.
  if (!in) GTEST_SKIP() << "corpus project osm-carto-v5.9.0 not found in " << QUORBEL_CORPUS;
  const nlohmann::json project = nlohmann::json::parse(in);

  // The project uses three constructs the language does not accept: the
  // words true and false as filter values, and the functions scale-hsla and
  // mix. Those style sheets are read with the words quoted, the scale-hsla
  // call as a text and mix replaced by __echo__; the selectors, and so the
  // cascade's work, stay as they are.
  const std::pair<std::regex, std::string> rewrites[] = {
      {std::regex(R"(\[(\w+) *= *(true|false)\])"), "[$1 = '$2']"},
      {std::regex(R"(scale-hsla\(([^)]*)\))"), "'scale-hsla($1)'"},
      {std::regex(R"(\bmix\()"), "__echo__("},
  };
  // All sheets go into one decoder, and evaluation runs once after the last of them, so each layer
  // is answered from the rules of the whole project.
  Decoder d;
  for (const auto& sheet : project.at("Stylesheet")) {
    const std::string path = dir + "/" + sheet.get<std::string>();
    std::optional<std::string> text = readFile(path);
    ASSERT_TRUE(text) << path;
    bool rewritten = false;
    for (const auto& [re, replacement] : rewrites) {
      // The three patterns are tried in turn on the same text, so one sheet can need several. For
      // example, [bridge = true] becomes [bridge = 'true'], which compares with a text.
      if (!std::regex_search(*text, re)) continue;
      *text = std::regex_replace(*text, re, replacement);
      rewritten = true;
    }
    // A changed sheet exists only in memory and has to be parsed from the string. The untouched
    // ones are read by ParseFile, so the test covers that way in as well.
    base::Status err = rewritten ? d.ParseString(*text) : d.ParseFile(path);
    ASSERT_FALSE(err) << err->text();
  }
  base::Status err = d.Evaluate();
  ASSERT_FALSE(err) << err->text();

  size_t layers = 0;
  size_t total = 0;
  // Adds up only the first LayerRules call of each layer. Parsing, the checks below and the
  // repeated call stay outside the measured time.
  std::chrono::steady_clock::duration cascadeTime{};
  for (const auto& layer : project.at("Layer")) {
    const std::string id = layer.at("id").get<std::string>();
    // Many layers may share no class at all: a layer without the "class" entry gets an empty list,
    // while a missing "id" throws and ends the test.
    const std::vector<std::string> classes =
        splitBlanks(layer.contains("class") ? layer.at("class").get<std::string>() : "");
    SCOPED_TRACE(id);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Rule> rules = d.MSS().LayerRules(id, classes);
    cascadeTime += std::chrono::steady_clock::now() - start;
    for (size_t i = 0; i < rules.size(); ++i) {
      const Rule& r = rules[i];
      // Rules from selectors without a layer are included here, so this also checks that they were
      // given the name of the layer asked for.
      ASSERT_EQ(r.Layer, id);
      ASSERT_NE(r.Zoom, InvalidZoom) << r.String();
      ASSERT_TRUE(r.Properties && !r.Properties->isEmpty()) << r.String();
      // Only the field is compared, and equal neighbours are allowed, because an interval keeps
      // two filters on one field next to each other.
      ASSERT_TRUE(
          std::is_sorted(r.Filters.begin(), r.Filters.end(),
                         [](const Filter& a, const Filter& b) { return a.Field < b.Field; }))
          << r.String();
      // Compares each rule with all those before it. Being a parent of an earlier rule is the
      // wanted order; being its child is not. Two rules that are each other's child have the same
      // conditions and pass the second check, and rules of different attachments are not held
      // against each other there.
      for (size_t j = 0; j < i; ++j) {
        const Rule& o = rules[j];
        ASSERT_FALSE(r.same(o)) << r.String();
        // A rule behind one of its parents would never be reached by a
        // writer that applies the first matching rule.
        ASSERT_FALSE(o.Attachment == r.Attachment && r.childOf(o) && !o.childOf(r))
            << r.String() << " behind " << o.String();
      }
    }
    // The same answer again, from the tree whose filter lists are now sorted.
    ASSERT_EQ(dump(d.MSS().LayerRules(id, classes)), dump(rules));
    // Counts layers without any rules too, so the two totals in the report are independent of each
    // other.
    ++layers;
    total += rules.size();
  }
  // Guards against an empty success: if no layer gave a rule, the checks in the loop would never
  // have run.
  EXPECT_GT(total, 0u);
  // Reported for the record, never asserted.
  std::printf("osm-carto-v5.9.0: %zu layers, %zu rules, cascade %.0f ms\n", layers, total,
              std::chrono::duration<double, std::milli>(cascadeTime).count());
}

}  // namespace
}  // namespace quorbel::mss
