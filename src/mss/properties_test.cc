/*
 * Checks how property sets store, order, merge and read declarations. Small helpers build
 * positions and specificities, most sets are filled through setPos, and setSpecificity then raises
 * the rule part of a stored entry. The declaration number given to At runs through nearly every
 * test: setPos copies it into the specificity, where it breaks ties in merges and orders keys,
 * text and prefixes. Merges are checked by comparing the resulting entries, the combined merge
 * against the plain two-step one. The accessor tests write values of each kind and read them back
 * through every typed accessor.
 */
#include "mss/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace quorbel::mss {
namespace {

const color::RGBA kRed{1, 0, 0, 1};

// Only line and index vary between tests. The index matters most, since setPos copies it into the
// entry's specificity; the filename stays null.
position At(int index, int line = 1) {
  position p;
  p.line = line;
  p.column = 3;
  p.filenum = 1;
  p.index = index;
  return p;
}

// Depth is the last member of specificity, so these four values leave it at 0; tests that need
// nesting set it afterwards.
specificity Spec(int layer, int class_, int filters, int index) {
  return {layer, class_, filters, index};
}

// A set with one entry of the given specificity.
Properties With(const key& k, Value v, specificity s) {
  // The order matters: setSpecificity ignores an absent key, so setPos must create the entry
  // first. It also keeps the stored index, which is why s.index has to go in through the position.
  Properties p;
  p.setPos(k, std::move(v), At(s.index));
  p.setSpecificity(k, s);
  return p;
}

// Writes each prefix as name"instance" followed by a space, so an empty name or instance still
// shows in the text.
std::string Describe(const std::vector<Prefix>& ps) {
  std::string out;
  for (const auto& p : ps) out += p.Name + "\"" + p.Instance + "\" ";
  return out;
}

TEST(SpecificityTest, LessComparesFieldsInOrder) {
  struct Case {
    specificity a, b;
    bool less;
  };
  // Each pair of cases swaps its operands, so both directions are checked. A later field never
  // outweighs an earlier one: class 1 with nothing else is not less than filters 9 and index 9.
  const Case cases[] = {
      {Spec(0, 0, 0, 1), Spec(0, 0, 0, 2), true},  {Spec(0, 0, 0, 2), Spec(0, 0, 0, 1), false},
      {Spec(0, 0, 0, 5), Spec(0, 0, 0, 5), false}, {Spec(0, 0, 1, 1), Spec(0, 0, 0, 9), false},
      {Spec(0, 0, 0, 9), Spec(0, 0, 1, 1), true},  {Spec(0, 1, 0, 0), Spec(0, 0, 9, 9), false},
      {Spec(0, 0, 9, 9), Spec(0, 1, 0, 0), true},  {Spec(1, 0, 0, 0), Spec(0, 1, 9, 9), false},
      {Spec(0, 1, 9, 9), Spec(1, 0, 0, 0), true},
  };
  // The depth of nesting comes after the filters and before the index.
  auto deep = [](specificity s, int depth) {
    s.depth = depth;
    return s;
  };
  // At equal filters the nested declaration wins although its index is 1 against 9; in the third
  // check filters 3 beat filters 2 despite a depth of 5.
  EXPECT_TRUE(Spec(1, 0, 2, 9).less(deep(Spec(1, 0, 2, 1), 1)));
  EXPECT_FALSE(deep(Spec(1, 0, 2, 1), 1).less(Spec(1, 0, 2, 9)));
  EXPECT_TRUE(deep(Spec(1, 0, 2, 1), 5).less(Spec(1, 0, 3, 0)));
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.less(c.b), c.less)
        << c.a.layer << c.a.class_ << c.a.filters << c.a.index << " vs " << c.b.layer << c.b.class_
        << c.b.filters << c.b.index;
  }
}

// The pointer lookups answer nullptr for an absent key, while getKey and pos answer a default
// value, so a caller of those two cannot tell an absent entry from a null or unplaced one.
TEST(PropertiesTest, LookupsOfAbsentKeys) {
  Properties p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_EQ(p.get("line-width"), nullptr);
  EXPECT_TRUE(p.getKey(key{"line-width", ""}).isNull());
  const position zero = p.pos(key{"line-width", ""});
  EXPECT_EQ(zero.line, 0);
  EXPECT_EQ(zero.index, 0);
  EXPECT_EQ(zero.filename, nullptr);
  EXPECT_EQ(p.find(key{"line-width", ""}), nullptr);
  // The minimum starts at INT_MAX and an empty set has no entry to lower it.
  EXPECT_EQ(p.minPos(), INT_MAX);
  EXPECT_TRUE(p.keys().empty());
}

TEST(PropertiesTest, StoringVariants) {
  Properties p;
  p.SetDefaultInstance("a");
  // set() always stores under the default instance "", whatever is selected.
  p.set("line-width", 2.0);
  // get reads {name, default instance}, here "a", and does not fall back to the entry that set
  // stored under "".
  EXPECT_EQ(p.get("line-width"), nullptr);
  EXPECT_EQ(p.getKey(key{"line-width", ""}), Value(2.0));
  EXPECT_EQ(p.getKey(key{"line-width", "a"}), Value());

  p.setPos(key{"line-color", "a"}, Value(kRed), At(7, 4));
  // find points into the set's entry vector. Appending another key may move the entries and leave
  // the pointer dangling, so keep it no longer than the set goes without new keys.
  const attr* a = p.find(key{"line-color", "a"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, Value(kRed));
  EXPECT_EQ(a->pos.line, 4);
  EXPECT_EQ(a->spec, Spec(0, 0, 0, 7));
  ASSERT_NE(p.get("line-color"), nullptr);

  // setPos replaces the entry whole, specificity included.
  p.setSpecificity(key{"line-color", "a"}, Spec(1, 1, 3, 99));
  // The 99 is dropped: layer, class and filters are replaced, but the index remains the 7 that
  // came from the position.
  EXPECT_EQ(p.find(key{"line-color", "a"})->spec, Spec(1, 1, 3, 7));
  p.setPos(key{"line-color", "a"}, Value("blue"), At(12, 9));
  a = p.find(key{"line-color", "a"});
  EXPECT_EQ(a->value, Value("blue"));
  EXPECT_EQ(a->pos.line, 9);
  EXPECT_EQ(a->spec, Spec(0, 0, 0, 12));

  // setKey resets position and specificity too.
  p.setKey(key{"line-color", "a"}, Value(1.0));
  // setKey goes through setPos with a zero position, so the index falls from 12 to 0 and the entry
  // now loses ties it would have won.
  a = p.find(key{"line-color", "a"});
  EXPECT_EQ(a->value, Value(1.0));
  EXPECT_EQ(a->pos.line, 0);
  EXPECT_EQ(a->spec, specificity{});
  // Line-width under "" and line-color under "a"; the repeated stores replaced the second entry
  // instead of appending to it.
  EXPECT_EQ(p.size(), 2u);
}

TEST(PropertiesTest, SetSpecificityKeepsIndexValueAndPosition) {
  Properties p;
  p.setPos(key{"line-width", ""}, 3.0, At(5, 8));
  p.setSpecificity(key{"line-width", ""}, Spec(1, 0, 2, 40));
  const attr* a = p.find(key{"line-width", ""});
  // The index 40 is ignored and the declaration number 5 stays, so raising a rule's specificity
  // does not disturb declaration order.
  EXPECT_EQ(a->spec, Spec(1, 0, 2, 5));
  EXPECT_EQ(a->value, Value(3.0));
  EXPECT_EQ(a->pos.line, 8);
  // An absent key stays absent.
  p.setSpecificity(key{"line-color", ""}, Spec(1, 1, 1, 1));
  EXPECT_EQ(p.find(key{"line-color", ""}), nullptr);
  EXPECT_EQ(p.size(), 1u);
}

TEST(PropertiesTest, UpdateMissingBySpecificity) {
  const key k{"line-width", ""};
  // A case without mine must have replaced set to true, because the expected specificity is
  // otherwise read from the empty optional.
  struct Case {
    const char* name;
    std::optional<specificity> mine;  // nullopt: p lacks the key
    specificity theirs;
    bool replaced;
  };
  // Each case is decided by the first field that differs. In the second, layers and classes are
  // equal, so filters 1 beat 0 and the later index 9 is not looked at.
  const Case cases[] = {
      {"missing key is taken", std::nullopt, Spec(0, 0, 0, 3), true},
      {"more filters win over a later index", Spec(1, 0, 0, 9), Spec(1, 0, 1, 5), true},
      {"same filters, earlier index loses", Spec(1, 0, 1, 7), Spec(1, 0, 1, 5), false},
      {"same filters, later index wins", Spec(1, 0, 1, 5), Spec(1, 0, 1, 7), true},
      {"equal never replaces", Spec(1, 0, 1, 5), Spec(1, 0, 1, 5), false},
      {"class beats filters", Spec(0, 1, 0, 1), Spec(0, 0, 5, 9), false},
      {"layer beats class", Spec(0, 1, 0, 1), Spec(1, 0, 0, 0), true},
  };
  for (const auto& c : cases) {
    Properties p;
    if (c.mine) p = With(k, Value("mine"), *c.mine);
    // An unrelated entry that must survive the merge. It also makes the final size 2 in every
    // case, whether the tested key was replaced, kept or appended.
    p.set("other", 1.0);
    const Properties o = With(k, Value("theirs"), c.theirs);
    p.updateMissing(o);
    const attr* a = p.find(k);
    ASSERT_NE(a, nullptr) << c.name;
    // The entry is taken whole: value, position and specificity together.
    const specificity& want = c.replaced ? c.theirs : *c.mine;
    EXPECT_EQ(a->value, Value(c.replaced ? "theirs" : "mine")) << c.name;
    EXPECT_EQ(a->spec, want) << c.name;
    // With uses one number for both the position and the specificity, so a position left behind by
    // a partial copy would show here.
    EXPECT_EQ(a->pos.index, want.index) << c.name;
    EXPECT_EQ(p.getKey(key{"other", ""}), Value(1.0)) << c.name;
    EXPECT_EQ(p.size(), 2u) << c.name;
  }
}

TEST(PropertiesTest, UpdateMissingMergesManyKeys) {
  Properties p;
  p.setPos(key{"a", ""}, 1.0, At(1));
  p.setPos(key{"b", ""}, 1.0, At(2));
  Properties o;
  o.setPos(key{"b", ""}, 2.0, At(5));  // later index wins at equal rule specificity
  o.setPos(key{"c", ""}, 2.0, At(3));
  o.setPos(key{"a", "x"}, 2.0, At(4));  // other instance, other key
  o.setPos(key{"a", ""}, 2.0, At(0));   // earlier: stays
  // Of o's four entries, b replaces its counterpart (index 5 against 2), a loses (0 against 1),
  // and c and x/a are appended, which makes four.
  p.updateMissing(o);
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(p.getKey(key{"a", ""}), Value(1.0));
  EXPECT_EQ(p.getKey(key{"b", ""}), Value(2.0));
  EXPECT_EQ(p.getKey(key{"c", ""}), Value(2.0));
  EXPECT_EQ(p.getKey(key{"a", "x"}), Value(2.0));
  // Merging the same set again changes nothing.
  const std::string before = p.String();
  // The second merge meets entries of equal specificity, and since less is strict none of them is
  // replaced; the keys are all present, so none is appended.
  p.updateMissing(o);
  EXPECT_EQ(p.String(), before);
}

TEST(PropertiesTest, KeysAndTextInDeclarationOrder) {
  Properties p;
  // Stored with the indexes 9, 3, 0, 0, 5, so storage order and declaration order differ.
  p.setPos(key{"line-width", ""}, 2.0, At(9));
  p.setPos(key{"line-color", "a"}, Value(kRed), At(3));
  p.set("zeta", true);  // index 0
  p.set("alpha", 1.0);  // index 0, after zeta by insertion
  p.setPos(key{"polygon-fill", ""}, Value("x"), At(5));
  const std::vector<key> want = {
      {"zeta", ""}, {"alpha", ""}, {"line-color", "a"}, {"polygon-fill", ""}, {"line-width", ""},
  };
  // The two entries at index 0 come first and stay in insertion order because the sort is stable;
  // then follow 3, 5 and 9.
  EXPECT_EQ(p.keys(), want);
  // Entries are written without a separator, so the value true runs straight into the name alpha.
  EXPECT_EQ(p.String(),
            "Properties{zeta: truealpha: 1a/line-color: color.RGBA{R:1, G:0, B:0, A:1}"
            "polygon-fill: \"x\"line-width: 2}");
}

TEST(PropertiesTest, TextForms) {
  EXPECT_EQ(Properties().String(), "Properties{}");
  Properties p;
  p.setPos(key{"line-width", "a"}, 2.0, At(1));
  EXPECT_EQ(p.String(), "Properties{a/line-width: 2}");

  Properties q;
  // Rising indexes make the text follow the order of these lines. A field prints quoted like a
  // plain text, and a null value prints as <nil>.
  q.setPos(key{"text-name", ""}, Value(Field{"[name]"}), At(1));
  q.setPos(key{"line-dasharray", ""}, Value(ValueList{5.0, 2.0}), At(2));
  q.setPos(key{"raster-colorizer-stops", ""}, Value(ValueList{Value(Stop{10, kRed})}), At(3));
  q.setPos(key{"x", ""}, Value(), At(4));
  EXPECT_EQ(q.String(),
            "Properties{text-name: \"[name]\"line-dasharray: []mss.Value{5, 2}"
            "raster-colorizer-stops: []mss.Value{mss.Stop{Value:10, "
            "Color:color.RGBA{R:1, G:0, B:0, A:1}}}x: <nil>}");
}

TEST(PropertiesTest, CloneResetsSpecificity) {
  Properties p;
  p.SetDefaultInstance("a");
  p.setPos(key{"line-width", "a"}, 2.0, At(7, 11));
  // The index 0 passed here has no effect; the entry keeps 7, as the next check confirms before
  // cloning.
  p.setSpecificity(key{"line-width", "a"}, Spec(1, 1, 2, 0));
  ASSERT_EQ(p.find(key{"line-width", "a"})->spec, Spec(1, 1, 2, 7));
  const Properties c = p.clone();
  const attr* a = c.find(key{"line-width", "a"});
  ASSERT_NE(a, nullptr);
  // clone rebuilds the specificity from the position alone: layer, class and filters return to 0
  // and the index is read from pos.index.
  EXPECT_EQ(a->spec, Spec(0, 0, 0, 7));
  EXPECT_EQ(a->pos.line, 11);
  EXPECT_EQ(a->value, Value(2.0));
  // The instance chosen for reading is not copied, so a clone starts with "" and its user must
  // select an instance again.
  EXPECT_EQ(c.DefaultInstance(), "");
  // The copy is independent of the original.
  Properties d = p.clone();
  d.setPos(key{"line-width", "a"}, 3.0, At(8));
  EXPECT_EQ(p.getKey(key{"line-width", "a"}), Value(2.0));
  EXPECT_TRUE(Properties().clone().isEmpty());
}

TEST(PropertiesTest, CloneSharesListValues) {
  Properties p;
  p.setPos(key{"line-dasharray", ""}, Value(ValueList{5.0, 2.0}), At(1));
  const Properties c = p.clone();
  // Compares addresses, not contents: the clone's value refers to the same list, so a list reached
  // through one set must not be changed in place.
  EXPECT_EQ(c.find(key{"line-dasharray", ""})->value.list(),
            p.find(key{"line-dasharray", ""})->value.list());
}

TEST(PropertiesTest, SameKeys) {
  Properties a, b;
  // Two empty sets have the same keys: the sizes match and there is nothing to look up.
  EXPECT_TRUE(a.sameKeys(b));
  a.set("x", 1.0);
  a.setKey(key{"y", "i"}, 1.0);
  EXPECT_FALSE(a.sameKeys(b));
  b.setKey(key{"y", "i"}, 2.0);
  b.set("x", 3.0);  // values and order do not matter
  EXPECT_TRUE(a.sameKeys(b));
  Properties c;
  c.set("x", 1.0);
  c.set("y", 1.0);  // same name, other instance
  // Both sets hold two entries, so the size check passes and the lookup of i/y has to find the
  // difference.
  EXPECT_FALSE(a.sameKeys(c));
}

TEST(PropertiesTest, MinPos) {
  Properties p;
  p.setPos(key{"a", ""}, 1.0, At(9));
  p.setPos(key{"b", "x"}, 1.0, At(4));
  p.setPos(key{"c", ""}, 1.0, At(6));
  // The 4 belongs to instance "x": the minimum runs over all entries, whatever their instance or
  // the one selected for reading.
  EXPECT_EQ(p.minPos(), 4);
  // setSpecificity keeps indexes, so minPos is unchanged.
  p.setSpecificity(key{"a", ""}, Spec(1, 1, 1, 0));
  EXPECT_EQ(p.minPos(), 4);
}

TEST(PropertiesTest, MinPrefixPosPerInstance) {
  Properties p;
  p.setPos(key{"line-width", ""}, 1.0, At(8));
  p.setPos(key{"line-color", ""}, 1.0, At(5));
  p.setPos(key{"line-color", "b"}, 1.0, At(9));
  p.setPos(key{"line-", "c"}, 1.0, At(2));  // the name may equal the prefix
  p.setPos(key{"polygon-fill", ""}, 1.0, At(1));
  p.setPos(key{"xline-width", ""}, 1.0, At(0));  // "line-" must start the name
  auto got = p.minPrefixPos("line-");
  // The answers come in the order in which instances are first met in storage; sorting by instance
  // keeps the comparison independent of that.
  std::sort(got.begin(), got.end(),
            [](const prefixPos& a, const prefixPos& b) { return a.instance < b.instance; });
  // The default instance has two matching names, at 8 and 5, and reports the smaller. The names
  // with index 1 and 0 do not start with the prefix and leave the minimum alone.
  const std::vector<prefixPos> want = {{"line-", "", 5}, {"line-", "b", 9}, {"line-", "c", 2}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(p.minPrefixPos("text-").empty());
}

TEST(PropertiesTest, ByIndexOrder) {
  const byIndex less;
  EXPECT_TRUE(less({"line-", "", 1}, {"line-", "", 2}));
  EXPECT_FALSE(less({"line-", "", 2}, {"line-", "", 1}));
  // At equal index the longer prefix goes first, 16 characters against 8.
  EXPECT_TRUE(less({"polygon-pattern-", "", 1}, {"polygon-", "", 1}));
  EXPECT_FALSE(less({"polygon-", "", 1}, {"polygon-pattern-", "", 1}));
  // The instance takes no part in the order. Such pairs are equivalent, so only a stable sort
  // gives them a fixed sequence.
  EXPECT_FALSE(less({"line-", "a", 1}, {"line-", "b", 1}));
  // The index decides before the length.
  EXPECT_TRUE(less({"a-", "", 1}, {"polygon-pattern-", "", 2}));
}

TEST(PropertiesTest, SortedPrefixes) {
  struct Decl {
    key k;
    int index;
  };
  struct Case {
    const char* name;
    std::vector<Decl> decls;
    std::vector<std::string> prefixes;
    std::vector<Prefix> want;
  };
  // A name counts for every prefix it starts with. A polygon-pattern-file at 1 and a polygon-fill
  // at 6 give "polygon-" the index min(1, 6) = 1, the same as "polygon-pattern-", and the tie goes
  // to the longer prefix. With the two indexes swapped, "polygon-" has 1 and "polygon-pattern-"
  // has 6, so no tie arises. In the last case line-/b has min(10, 2) = 2, ahead of marker- at 5
  // and line-/a at 7.
  const Case cases[] = {
      {"three declarations",
       {{{"line-width", ""}, 4}, {{"polygon-fill", ""}, 2}, {{"line-color", "a"}, 3}},
       {"line-", "polygon-"},
       {{"polygon-", ""}, {"line-", "a"}, {"line-", ""}}},
      {"pattern before polygon at equal index",
       {{{"polygon-pattern-file", ""}, 1}, {{"polygon-fill", ""}, 6}},
       {"polygon-", "polygon-pattern-"},
       {{"polygon-pattern-", ""}, {"polygon-", ""}}},
      {"list order does not decide the tie",
       {{{"polygon-pattern-file", ""}, 1}, {{"polygon-fill", ""}, 6}},
       {"polygon-pattern-", "polygon-"},
       {{"polygon-pattern-", ""}, {"polygon-", ""}}},
      {"polygon first when declared first",
       {{{"polygon-fill", ""}, 1}, {{"polygon-pattern-file", ""}, 6}},
       {"polygon-", "polygon-pattern-"},
       {{"polygon-", ""}, {"polygon-pattern-", ""}}},
      {"unused prefixes are left out",
       {{{"text-name", "t"}, 3}},
       {"line-", "text-", "shield-"},
       {{"text-", "t"}}},
      {"no declarations", {}, {"line-"}, {}},
      {"earliest declaration of an instance counts",
       {{{"line-width", "b"}, 10},
        {{"line-color", "a"}, 7},
        {{"line-color", "b"}, 2},
        {{"marker-file", ""}, 5}},
       {"line-", "marker-"},
       {{"line-", "b"}, {"marker-", ""}, {"line-", "a"}}},
  };
  for (const auto& c : cases) {
    Properties p;
    // The value 1.0 is a filler; the answer depends only on names, instances and indexes.
    for (const auto& d : c.decls) p.setPos(d.k, 1.0, At(d.index));
    const auto got = SortedPrefixes(p, c.prefixes);
    EXPECT_EQ(got, c.want) << c.name << ": " << Describe(got);
  }
}

TEST(PropertiesTest, CombineProperties) {
  Properties a;
  a.setPos(key{"line-width", ""}, 1.0, At(3));
  // Layer 1 makes this entry win over b's width, although b's was declared later (index 9 against
  // 3).
  a.setSpecificity(key{"line-width", ""}, Spec(1, 0, 1, 0));
  a.setPos(key{"line-color", ""}, Value(kRed), At(4));
  a.SetDefaultInstance("x");
  Properties b;
  b.setPos(key{"line-width", ""}, 2.0, At(9));            // less specific than a's
  b.setPos(key{"line-color", ""}, Value("blue"), At(8));  // later index wins
  b.setPos(key{"line-opacity", ""}, 0.5, At(1));
  const Properties c = combineProperties(a, b);
  EXPECT_EQ(c.DefaultInstance(), "");
  EXPECT_EQ(c.size(), 3u);
  // The specificity of a's entry survives the combination. A clone in place of the plain copy
  // would have reset layer and filters, and b's width would then have won by index.
  EXPECT_EQ(c.find(key{"line-width", ""})->spec, Spec(1, 0, 1, 3));
  EXPECT_EQ(c.getKey(key{"line-width", ""}), Value(1.0));
  EXPECT_EQ(c.getKey(key{"line-color", ""}), Value("blue"));
  EXPECT_EQ(c.getKey(key{"line-opacity", ""}), Value(0.5));
  // The inputs are left alone.
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a.getKey(key{"line-color", ""}), Value(kRed));
  EXPECT_EQ(b.size(), 3u);
}

// The entries with their specificities, in storage order.
std::string Entries(const Properties& p) {
  // Unlike String, which sorts by declaration, this keeps storage order and adds filters and
  // index, so two merges compare equal only if they also appended in the same order.
  std::string out;
  for (const auto& [k, a] : p.entries()) {
    out += k.instance + "/" + k.name + "=" + a.value.String() + "@" +
           std::to_string(a.spec.filters) + "," + std::to_string(a.spec.index) + " ";
  }
  return out;
}

TEST(PropertiesTest, UpdateMissingCombinedAsWithTheCombination) {
  const key width{"line-width", ""};
  const key color{"line-color", ""};
  const key casing{"line-width", "casing"};
  const key opacity{"line-opacity", ""};
  Properties a;
  // Combining a and b gives width 1 (layer 1 beats index 9), color blue (index 8 beats 4) and
  // casing 4. Merged into t, blue replaces green (8 beats 6), casing stays 3 (5 beats 1), opacity
  // is untouched and width is appended last.
  a.setPos(width, 1.0, At(3));
  a.setSpecificity(width, Spec(1, 0, 2, 0));
  a.setPos(color, Value(kRed), At(4));
  Properties b;
  b.setPos(width, 2.0, At(9));
  b.setPos(color, Value("blue"), At(8));  // more specific than a's, by index
  b.setPos(casing, 4.0, At(1));
  Properties t;
  t.setPos(color, Value("green"), At(6));
  t.setPos(opacity, 0.5, At(2));
  t.setPos(casing, 3.0, At(5));

  // Into a third set, into either of the two, and with a set and itself.
  struct Case {
    // The sets are held by pointer because their identity is part of the case: the target may be
    // one of the two sources.
    const char* name;
    Properties* to;
    const Properties* a;
    const Properties* b;
  } cases[] = {
      {"a third set", &t, &a, &b},       {"the first", &a, &a, &b},     {"the second", &b, &a, &b},
      {"a set with itself", &t, &t, &t}, {"the other way", &t, &b, &a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both results start from copies, so the original sets stay unchanged and the cases do not
    // depend on their order.
    Properties want = *c.to;
    want.updateMissing(combineProperties(*c.a, *c.b));
    Properties got = *c.to;
    // The same aliasing on the copies as on the originals.
    const Properties& ga = c.a == c.to ? got : *c.a;
    // updateMissingCombined recognises its own set by address. Passing the original here while got
    // is a copy would take the general path and leave the short one untested.
    const Properties& gb = c.b == c.to ? got : *c.b;
    got.updateMissingCombined(ga, gb);
    EXPECT_EQ(Entries(got), Entries(want));
  }
}

TEST(PropertiesTest, FromDistinctKeepsOrderAndLooksUp) {
  std::vector<std::pair<key, attr>> entries;
  // The first entry has the later index, so storage order and declaration order can be told apart
  // below.
  entries.push_back({key{"line-width", "a"}, attr{Value(2.0), At(9), Spec(1, 0, 1, 9)}});
  entries.push_back({key{"line-width", ""}, attr{Value(1.0), At(3), Spec(0, 0, 0, 3)}});
  const Properties p = Properties::fromDistinct(entries);
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(p.entries()[0].first, (key{"line-width", "a"}));
  EXPECT_EQ(p.find(key{"line-width", "a"})->spec, Spec(1, 0, 1, 9));
  EXPECT_EQ(p.GetFloat("line-width"), 1.0);
  // Text follows the specificity index, 3 before 9, while entries() above kept the given order.
  EXPECT_EQ(p.String(), "Properties{line-width: 1a/line-width: 2}");
  Properties q = p;
  // Relies on the hashes built by fromDistinct and copied with the set: if they did not match, the
  // key would be appended a second time.
  q.setPos(key{"line-width", ""}, 5.0, At(4));  // replaces, found by its hash
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q.GetFloat("line-width"), 5.0);
}

TEST(PropertiesTest, CloneWithSpecificity) {
  Properties p;
  p.setPos(key{"line-width", ""}, 1.0, At(7));
  p.setPos(key{"line-color", "a"}, Value(kRed), At(2));
  p.setSpecificity(key{"line-width", ""}, Spec(1, 1, 5, 0));
  // The same layer, class and filters go to every entry, replacing the 5 filters set above. The
  // index 99 is ignored, so the entries keep 7 and 2.
  const Properties c = p.clone(Spec(1, 0, 3, 99));
  EXPECT_EQ(c.find(key{"line-width", ""})->spec, Spec(1, 0, 3, 7));
  EXPECT_EQ(c.find(key{"line-color", "a"})->spec, Spec(1, 0, 3, 2));
  // The text shows no specificities, but it does depend on the indexes, so equal texts mean that
  // the declaration order was kept.
  EXPECT_EQ(c.String(), p.clone().String());
}

TEST(PropertiesTest, SortedPrefixesWithAnEmptyPrefix) {
  Properties p;
  p.setPos(key{"line-width", ""}, 1.0, At(4));
  p.setPos(key{"opacity", "a"}, 1.0, At(2));
  // An empty prefix matches every name, giving instance "a" index 2 and instance "" index 4. The
  // "line-" prefix also has index 4 and is longer, so it precedes the empty prefix's second entry.
  EXPECT_EQ(Describe(SortedPrefixes(p, {"", "line-"})), "\"a\" line-\"\" \"\" ");
}

TEST(PropertiesTest, AccessorsReadTheSelectedInstance) {
  Properties p;
  p.set("line-width", 1.0);
  p.setKey(key{"line-width", "a"}, 2.0);
  EXPECT_EQ(p.GetFloat("line-width"), 1.0);
  p.SetDefaultInstance("a");
  EXPECT_EQ(p.GetFloat("line-width"), 2.0);
  p.SetDefaultInstance("b");
  // An instance without the property reads as absent; the value under "" does not stand in for it.
  EXPECT_EQ(p.GetFloat("line-width"), std::nullopt);
  p.SetDefaultInstance("");
  EXPECT_EQ(p.GetFloat("line-width"), 1.0);
}

TEST(PropertiesTest, ScalarAccessorsMatchKindsExactly) {
  Properties p;
  p.set("num", 3.0);
  p.set("text", Value("3"));
  p.set("field", Value(Field{"[name]"}));
  p.set("bool", true);
  p.set("color", Value(kRed));
  p.set("null", Value());
  p.set("list", Value(ValueList{1.0}));
  p.set("stop", Value(Stop{1, kRed}));

  EXPECT_EQ(p.GetFloat("num"), 3.0);
  EXPECT_EQ(p.GetString("text"), "3");
  EXPECT_EQ(p.GetBool("bool"), true);
  EXPECT_EQ(p.GetColor("color"), kRed);

  // Each accessor is tried on every kind but its own, and on an absent name. The text "3" is not
  // read as a number, and a stored null answers nullopt just like a missing entry.
  const char* names[] = {"num", "text", "field", "bool", "color", "null", "list", "stop", "absent"};
  for (const char* n : names) {
    const std::string name = n;
    if (name != "num") {
      EXPECT_EQ(p.GetFloat(n), std::nullopt) << n;
    }
    if (name != "text") {
      EXPECT_EQ(p.GetString(n), std::nullopt) << n;
    }
    if (name != "bool") {
      EXPECT_EQ(p.GetBool(n), std::nullopt) << n;
    }
    if (name != "color") {
      EXPECT_EQ(p.GetColor(n), std::nullopt) << n;
    }
  }
  // A false boolean is still found.
  p.set("bool", false);
  // An optional holding false differs from nullopt, so callers must test for presence before using
  // the value as a condition.
  EXPECT_EQ(p.GetBool("bool"), false);
}

TEST(PropertiesTest, ListAccessors) {
  using Floats = std::optional<std::vector<double>>;
  using Strings = std::optional<std::vector<std::string>>;
  using Fields = std::optional<ValueList>;
  using Stops = std::optional<std::vector<Stop>>;
  const Stop s1{0, kRed}, s2{10, color::RGBA{0, 0, 1, 1}};
  struct Case {
    const char* name;
    std::optional<Value> v;  // nullopt: no entry
    // In the cases below, {} in these four columns means nullopt, while a spelled-out empty list
    // means that the accessor answers with no elements.
    Floats floats;
    Strings strings;
    Fields fields;
    Stops stops;
  };
  // A single text reads as a list of one for strings and, turned into a field, for field lists; a
  // single number, field or stop is no list. In lists, the float, string and stop accessors refuse
  // the whole list at the first element of another kind, whereas field lists take any mix. So "a"
  // followed by the nested list "b", 1 gives no strings but three field elements. An empty list
  // passes all four, and a nested empty list adds nothing.
  const Case cases[] = {
      {"absent", std::nullopt, {}, {}, {}, {}},
      {"number list",
       Value(ValueList{5.0, 2.0}),
       std::vector<double>{5, 2},
       {},
       ValueList{5.0, 2.0},
       {}},
      {"single number", Value(5.0), {}, {}, {}, {}},
      {"number and text",
       Value(ValueList{5.0, Value("a")}),
       {},
       {},
       ValueList{5.0, Value("a")},
       {}},
      {"single text",
       Value("DejaVu Sans"),
       {},
       std::vector<std::string>{"DejaVu Sans"},
       ValueList{Value(Field{"DejaVu Sans"})},
       {}},
      {"lone field as text",
       Value("[name]"),
       {},
       std::vector<std::string>{"[name]"},
       ValueList{Value(Field{"[name]"})},
       {}},
      {"text list",
       Value(ValueList{Value("a"), Value("b")}),
       {},
       std::vector<std::string>{"a", "b"},
       ValueList{Value("a"), Value("b")},
       {}},
      {"concatenation",
       Value(ValueList{Value("n: "), Value(Field{"[n]"})}),
       {},
       {},
       ValueList{Value("n: "), Value(Field{"[n]"})},
       {}},
      {"single field", Value(Field{"[n]"}), {}, {}, {}, {}},
      {"stop list",
       Value(ValueList{Value(s1), Value(s2)}),
       {},
       {},
       ValueList{Value(s1), Value(s2)},
       std::vector<Stop>{s1, s2}},
      {"single stop", Value(s1), {}, {}, {}, {}},
      {"stop and number", Value(ValueList{Value(s1), 3.0}), {}, {}, ValueList{Value(s1), 3.0}, {}},
      {"empty list", Value(ValueList{}), std::vector<double>{}, std::vector<std::string>{},
       ValueList{}, std::vector<Stop>{}},
      {"boolean", Value(true), {}, {}, {}, {}},
      {"colour", Value(kRed), {}, {}, {}, {}},
      // A list variable inside a comma list: @bold: "A Bold", @book.
      {"text list holding a text list",
       Value(ValueList{Value("A Bold"), Value(ValueList{Value("A Regular"), Value("B Regular")})}),
       {},
       std::vector<std::string>{"A Bold", "A Regular", "B Regular"},
       ValueList{Value("A Bold"), Value("A Regular"), Value("B Regular")},
       {}},
      {"lists nested two deep, in order",
       Value(ValueList{Value(ValueList{1.0, Value(ValueList{2.0, 3.0})}), 4.0, Value(ValueList{})}),
       std::vector<double>{1, 2, 3, 4},
       {},
       ValueList{1.0, 2.0, 3.0, 4.0},
       {}},
      {"stops from two lists",
       Value(ValueList{Value(ValueList{Value(s1)}), Value(ValueList{Value(s2)})}),
       {},
       {},
       ValueList{Value(s1), Value(s2)},
       std::vector<Stop>{s1, s2}},
      {"nested element of another kind",
       Value(ValueList{Value("a"), Value(ValueList{Value("b"), 1.0})}),
       {},
       {},
       ValueList{Value("a"), Value("b"), 1.0},
       {}},
  };
  for (const auto& c : cases) {
    Properties p;
    if (c.v) p.set("x", *c.v);
    EXPECT_EQ(p.GetFloatList("x"), c.floats) << c.name;
    EXPECT_EQ(p.GetStringList("x"), c.strings) << c.name;
    EXPECT_EQ(p.GetFieldList("x"), c.fields) << c.name;
    EXPECT_EQ(p.GetStopList("x"), c.stops) << c.name;
  }
}

// Chains of list variables nest as deep as the chain is long.
TEST(PropertiesTest, DeeplyNestedListReadsFlat) {
  // The innermost list holds only "last". Each round puts "f" in front of the list so far, so 5000
  // rounds give 5000 + 1 leaves at a depth of 5001 lists.
  Value v = Value(ValueList{Value("last")});
  for (int i = 0; i < 5000; ++i) v = Value(ValueList{Value("f"), v});
  Properties p;
  p.set("text-face-name", v);
  // The lists are walked with a stack kept in a vector; recursion would need one call frame for
  // each level here.
  auto faces = p.GetStringList("text-face-name");
  ASSERT_TRUE(faces.has_value());
  EXPECT_EQ(faces->size(), 5001u);
  // The deepest element comes out last because every nested list is read at its own place, after
  // the "f" before it.
  EXPECT_EQ(faces->back(), "last");
}

}  // namespace
}  // namespace quorbel::mss
