/*
 * Checks case folding, the choice of a field for a key, and the order in which an object's entries
 * are to be applied. The tables pin down the edges: only ASCII letters fold, and an exact spelling
 * beats an earlier folded one. The last test checks that exact keys are moved behind folded ones
 * even when they stood first in the input.
 */
#include "base/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorbel::base {
namespace {

TEST(FoldTest, EqualFoldLowersOnlyASCIILetters) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"Layer", "layer", true},
      {"SRS", "srs", true},
      {"shapefile_DIRS", "SHAPEFILE_dirs", true},
      {"Layer", "Layers", false},
      {"Layer", "Lay", false},
      // Bytes one case bit apart that are no letters.
      {"@", "`", false},
      {"[", "{", false},
      {"_", "\x7f", false},
      // UTF-8 letters are not folded.
      {"\xc3\x89", "\xc3\xa9", false},
      {"\xc3\x89", "\xc3\x89", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " " << c.b;
    // The swapped call checks that the comparison is symmetric.
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

TEST(FoldTest, MatchFieldPrefersTheExactSpelling) {
  struct Case {
    std::string_view key;
    int field;
    bool exact;
  };
  // "name" and "Name" are both fields: each key fills the one spelled like it.
  const Case cases[] = {
      {"Name", 1, true}, {"name", 2, true}, {"NAME", 1, false},
      {"id", 0, true},   {"ID", 0, false},  {"other", -1, false},
  };
  for (const Case& c : cases) {
    // "NAME" folds to both index 1 and index 2 and takes the first.
    FieldMatch m = MatchField(c.key, {"id", "Name", "name"});
    EXPECT_EQ(m.field, c.field) << c.key;
    EXPECT_EQ(m.exact, c.exact) << c.key;
  }
}

TEST(FoldTest, FieldMembersPutExactKeysLast) {
  const std::vector<std::pair<std::string, int>> object = {{"Name", 1}, {"name", 2}, {"unknown", 3},
                                                           {"SRS", 4},  {"NAME", 5}, {"srs", 6}};
  auto members = FieldMembers(object, {"Name", "srs"});
  std::vector<std::pair<std::string_view, int>> got;  // key, field
  for (const auto& m : members) {
    got.emplace_back(m.key, m.field);
    // Each value is its entry's 1-based position, so value - 1 finds the pair the member must
    // point at.
    EXPECT_EQ(m.key, object[*m.value - 1].first) << "value of " << m.key;
  }
  // The three folded keys keep their input order and the two exact ones follow. Applied in turn,
  // field 0 ends with the value 1 and field 1 with 6.
  EXPECT_EQ(got, (std::vector<std::pair<std::string_view, int>>{
                     {"name", 0}, {"SRS", 1}, {"NAME", 0}, {"Name", 0}, {"srs", 1}}));
}

}  // namespace
}  // namespace quorbel::base
