/*
 * Checks the escaping byte by byte and the order of the encoded pairs.
 */
#include "render/query.h"

#include <gtest/gtest.h>

namespace quorbel::render {
namespace {

TEST(QueryTest, EscapesLikeAFormValue) {
  // The last input has an explicit length because it begins with a NUL byte. The two bytes of a
  // UTF-8 letter are escaped one by one.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"0.000000,1.5", "0.000000%2C1.5"},
      {"/styles/x.map", "%2Fstyles%2Fx.map"},
      {"EPSG:3857", "EPSG%3A3857"},
      {"image/png; mode=8bit", "image%2Fpng%3B+mode%3D8bit"},
      {"&=+%?#", "%26%3D%2B%25%3F%23"},
      {"\xc3\xa4", "%C3%A4"},
      {std::string("\0\n\x7f", 3), "%00%0A%7F"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(queryEscape(in), want) << in;
}

TEST(QueryTest, EncodesInAscendingNameOrder) {
  EXPECT_EQ(encodeQuery({}), "");
  // Names compare by byte value, so "B" precedes "a". The two pairs named "a" keep their given
  // order, although "first" would sort before "x y".
  EXPECT_EQ(encodeQuery({{"b", "2"}, {"a", "x y"}, {"B", ""}, {"a", "first"}}),
            "B=&a=x+y&a=first&b=2");
  EXPECT_EQ(encodeQuery({{"a b", "&"}}), "a+b=%26");
}

}  // namespace
}  // namespace quorbel::render
