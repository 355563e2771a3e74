/*
 * Pins down which queries parse, what fields they give and which error wins when several things
 * are wrong. Most tests run a table of query strings through ParseMapQuery and compare the whole
 * result, while a few call parseQueryUpper directly to look at the map of names and values. The
 * tables write a plus sign as %2B and a semicolon inside a value as %3B, since the bare characters
 * mean a blank and a separator. ParseMapRequest is tested separately, to show that a body and form
 * values are ignored.
 */
#include "maps/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorbel::maps {
namespace {

// A query that fails and the exact error it must give.
struct FailCase {
  // The query is raw text as it would follow "?", still percent-encoded, while the values in the
  // wanted error are decoded.
  const char* query;
  ParamError want;
};

TEST(ParseMapQueryTest, Failures) {
  // 4294967296 is 2^32, one more than the largest size. The twenty nines already fail at the tenth
  // digit, so they cannot wrap around to a small number. In "X=%e9%" the first escape is valid,
  // even though it is not UTF-8 by itself, and the lone "%" at the end is what gets reported.
  const FailCase cases[] = {
      {"", MissingParamError{"WIDTH"}},
      // Presence of both sizes is tested before either value is read.
      {"WIDTH=abc", MissingParamError{"HEIGHT"}},
      {"HEIGHT=1&BBOX=0,0,1,1", MissingParamError{"WIDTH"}},
      // The first value is the one that counts, even when empty.
      {"WIDTH=&WIDTH=5&HEIGHT=5&BBOX=0,0,1,1", MissingParamError{"WIDTH"}},
      {"WIDTH=0&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "0"}},
      {"WIDTH=4294967296&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "4294967296"}},
      {"WIDTH=99999999999999999999&HEIGHT=1&BBOX=0,0,1,1",
       InvalidParamError{"WIDTH", "99999999999999999999"}},
      {"WIDTH=%2B5&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "+5"}},
      {"WIDTH=-5&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "-5"}},
      {"WIDTH=+5&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", " 5"}},
      {"WIDTH=%205&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", " 5"}},
      {"WIDTH=5%20&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "5 "}},
      {"WIDTH=0x10&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "0x10"}},
      {"WIDTH=1_0&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "1_0"}},
      {"WIDTH=1.5&HEIGHT=1&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "1.5"}},
      // The width's error comes before the height's.
      {"WIDTH=x&HEIGHT=y&BBOX=0,0,1,1", InvalidParamError{"WIDTH", "x"}},
      {"WIDTH=1&HEIGHT=0&BBOX=0,0,1,1", InvalidParamError{"HEIGHT", "0"}},
      {"WIDTH=1&HEIGHT=1", MissingParamError{"BBOX"}},
      {"WIDTH=1&HEIGHT=1&BBOX=1,2,3", InvalidParamError{"BBOX", "1,2,3"}},
      {"WIDTH=1&HEIGHT=1&BBOX=1,2,3,4,5", InvalidParamError{"BBOX", "1,2,3,4,5"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,+0,1,1", InvalidParamError{"BBOX", "0, 0,1,1"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1%20", InvalidParamError{"BBOX", "0,0,1,1 "}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,,1", InvalidParamError{"BBOX", "0,0,,1"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1e999", InvalidParamError{"BBOX", "0,0,1,1e999"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,0x10", InvalidParamError{"BBOX", "0,0,1,0x10"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,abc", InvalidParamError{"BBOX", "0,0,1,abc"}},
      // A size error hides a BBOX error.
      {"WIDTH=0&HEIGHT=1&BBOX=1,2", InvalidParamError{"WIDTH", "0"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&FORMAT=image/PNG", InvalidParamError{"FORMAT", "image/PNG"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&FORMAT=image/gif", InvalidParamError{"FORMAT", "image/gif"}},
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&FORMAT=png", InvalidParamError{"FORMAT", "png"}},
      // A BBOX error hides a FORMAT error.
      {"WIDTH=1&HEIGHT=1&BBOX=0&FORMAT=image/gif", InvalidParamError{"BBOX", "0"}},
      // A bad escape anywhere fails the whole query, before anything else.
      {"WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&UNUSED=%zz", EscapeError{"%zz"}},
      {"UNUSED%G1=1", EscapeError{"%G1"}},
      {"WIDTH=0&X=%4", EscapeError{"%4"}},
      {"X=%", EscapeError{"%"}},
      {"X=%e9%", EscapeError{"%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = ParseMapQuery(c.query);
    ASSERT_FALSE(r.ok());
    // Comparing the variants checks both the kind of error and its fields, not just the text.
    EXPECT_EQ(r.error(), c.want) << ErrorText(r.error());
  }
}

TEST(ParseMapQueryTest, ErrorTexts) {
  EXPECT_EQ(ErrorText(MissingParamError{"WIDTH"}), "Missing parameter 'WIDTH'");
  EXPECT_EQ(ErrorText(InvalidParamError{"WIDTH", "0"}), "Invalid parameter 'WIDTH=0'");
  EXPECT_EQ(ErrorText(InvalidParamError{"BBOX", "1,2,3"}), "Invalid parameter 'BBOX=1,2,3'");
  EXPECT_EQ(ErrorText(EscapeError{"%zz"}), "invalid URL escape \"%zz\"");
  // The same text must come out of a real parse, not only from an error built by hand.
  EXPECT_EQ(ErrorText(ParseMapQuery("WIDTH=0&HEIGHT=1&BBOX=0,0,1,1").error()),
            "Invalid parameter 'WIDTH=0'");
}

// A query that parses and the fields it must give.
struct OkCase {
  const char* query;
  // Sizes are 64-bit so that 4294967295, the largest accepted width, stays positive.
  int64_t width, height;
  BBOX bbox;
  const char* format;
};

TEST(ParseMapQueryTest, Accepted) {
  // Empty pairs from doubled, leading or trailing separators are skipped. "007" is decimal 7, not
  // octal, and a float may carry a sign that a size may not: "%2B3.25" decodes to "+3.25" and
  // reads as 3.25.
  const OkCase cases[] = {
      {"width=256&height=256&bbox=0,0,1,1", 256, 256, {0, 0, 1, 1}, "png256"},
      {"WIDTH=256;HEIGHT=256;BBOX=0,0,1,1", 256, 256, {0, 0, 1, 1}, "png256"},
      {"&&WiDtH=3;;Height=007&&bBoX=1,2,3,4&", 3, 7, {1, 2, 3, 4}, "png256"},
      {"WIDTH=4294967295&HEIGHT=1&BBOX=0,0,1,1", 4294967295, 1, {0, 0, 1, 1}, "png256"},
      // Nothing orders the corners.
      {"WIDTH=1&HEIGHT=1&BBOX=4,3,2,1", 1, 1, {4, 3, 2, 1}, "png256"},
      {"WIDTH=1&HEIGHT=1&BBOX=-1.5,2e3,%2B3.25,-4E-2", 1, 1, {-1.5, 2000, 3.25, -0.04}, "png256"},
      {"WIDTH=1&HEIGHT=1&BBOX=%2D1%2C0%2C1%2C2", 1, 1, {-1, 0, 1, 2}, "png256"},
      // The size error check reads only the first value.
      {"WIDTH=5&WIDTH=0&HEIGHT=1&BBOX=0,0,1,1", 5, 1, {0, 0, 1, 1}, "png256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = ParseMapQuery(c.query);
    ASSERT_TRUE(r.ok()) << ErrorText(r.error());
    EXPECT_EQ(r->Width, c.width);
    EXPECT_EQ(r->Height, c.height);
    // The comparison of doubles is exact; "-4E-2" in the query and the literal -0.04 round to the
    // same value.
    EXPECT_EQ(r->BBOX, c.bbox);
    EXPECT_EQ(r->Format, c.format);
    EXPECT_EQ(r->EPSGCode, 3857);
    // A bare query has no request behind it to point at.
    EXPECT_EQ(r->HTTP, nullptr);
  }
}

TEST(ParseMapQueryTest, FormatNames) {
  // png32 needs the decoded value to be exactly "image/png; mode=24bit". Without the blank, or
  // with other letter case, the value still starts with "image/png" and so becomes png256 instead
  // of an error.
  const struct {
    const char* format;  // as written in the query
    const char* want;
  } cases[] = {
      {"", "png256"},
      {"image/png", "png256"},
      {"image/png%3B%20mode%3D24bit", "png32"},
      {"image/png%3B+mode%3D24bit", "png32"},
      {"image/png%3Bmode%3D24bit", "png256"},
      {"image/png%3B%20mode%3D24BIT", "png256"},
      // An unescaped ";" ends the pair, leaving FORMAT=image/png.
      {"image/png;%20mode=24bit", "png256"},
      {"image/pngx", "png256"},
      {"image/jpeg", "jpeg"},
      {"image/jpeg%3Bquality%3D90", "jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // FORMAT comes last, so whatever a case holds after an unescaped ";" becomes a further
    // parameter without disturbing the required ones.
    auto r = ParseMapQuery(std::string("WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&FORMAT=") + c.format);
    ASSERT_TRUE(r.ok()) << ErrorText(r.error());
    EXPECT_EQ(r->Format, c.want);
  }
  // The name's case is free, the value's is not.
  auto lower = ParseMapQuery("WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&format=image/jpeg");
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(lower->Format, "jpeg");
}

TEST(ParseMapQueryTest, InfinityAndNaNWords) {
  // 1e-400 is smaller than the smallest positive double, about 4.9e-324.
  auto r = ParseMapQuery("WIDTH=1&HEIGHT=1&BBOX=-inf,Infinity,nan,1e-400");
  ASSERT_TRUE(r.ok()) << ErrorText(r.error());
  EXPECT_TRUE(std::isinf(r->BBOX.MinX) && r->BBOX.MinX < 0);
  EXPECT_TRUE(std::isinf(r->BBOX.MinY) && r->BBOX.MinY > 0);
  // NaN is unequal even to itself, so isnan is the way to check it.
  EXPECT_TRUE(std::isnan(r->BBOX.MaxX));
  // Underflow reads as the nearest value rather than failing.
  EXPECT_EQ(r->BBOX.MaxY, 0.0);
}

TEST(ParseQueryUpperTest, MergesLetterCasesAndKeepsOrder) {
  // "c" without "=" and "d=" both give an empty value, and "=v" is stored under the empty name.
  // The escapes in "%3D%26" are decoded after splitting, so they do not cut the pair.
  auto q = parseQueryUpper("a=1&b=x+y&A=2&a=3&c&d=&=v&e=%3D%26");
  ASSERT_TRUE(q.ok());
  const QueryMap& m = q.value();
  // Values of one written form keep their order; where "A" lands among
  // them is free.
  ASSERT_EQ(m.at("A").size(), 3u);
  // Drops the value written under "A" and keeps those written under "a", whose relative order must
  // hold.
  std::vector<std::string> lower;
  for (const auto& v : m.at("A"))
    if (v != "2") lower.push_back(v);
  EXPECT_EQ(lower, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(m.at("B"), std::vector<std::string>{"x y"});
  EXPECT_EQ(m.at("C"), std::vector<std::string>{""});
  EXPECT_EQ(m.at("D"), std::vector<std::string>{""});
  EXPECT_EQ(m.at(""), std::vector<std::string>{"v"});
  EXPECT_EQ(m.at("E"), std::vector<std::string>{"=&"});
  // The name as written is not kept beside its upper-case form.
  EXPECT_EQ(m.count("a"), 0u);
}

TEST(ParseQueryUpperTest, NamesUpperCasedBeyondASCII) {
  // Only the keys matter here; the values are bytes as received.
  struct {
    const char* raw;
    // Two of the keys are split into adjacent literals because a hex escape takes in every hex
    // digit that follows: "\x9FE" would be read as one escape, not as a byte and the letter E.
    const char* key;
  } cases[] = {
      {"%C3%A9t%C3%A9=1", "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {"stra%C3%9Fe=1",
       "STRA\xC3\x9F"
       "E"},                      // ß has no single upper-case letter
      {"w%C4%B1dth=1", "WIDTH"},  // dotless ı upper-cases to I
      {"%FFa=1",
       "\xFF"
       "A"},  // an invalid byte stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto q = parseQueryUpper(c.raw);
    ASSERT_TRUE(q.ok());
    // Exactly one key is required before begin() is read.
    ASSERT_EQ(q->size(), 1u);
    EXPECT_EQ(q->begin()->first, c.key);
  }
}

TEST(ParseQueryUpperTest, DottlessINameIsTheWidthParameter) {
  // %C4%B1 is the dotless i, U+0131. Its mapping to "I" comes from the C.UTF-8 case tables, so on
  // a system without that locale the name stays unmatched and WIDTH is reported missing.
  auto r = ParseMapQuery("w%C4%B1dth=2&HEIGHT=3&BBOX=0,0,1,1");
  ASSERT_TRUE(r.ok()) << ErrorText(r.error());
  EXPECT_EQ(r->Width, 2);
}

TEST(ParseMapQueryTest, QueryKeptForTheHandler) {
  auto r = ParseMapQuery("WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&renderer=mapnik&File=%2Ftmp%2Fa.xml");
  ASSERT_TRUE(r.ok());
  // Names the parser itself does not use stay in Query. They are looked up in upper case, while
  // their values keep the letter case they were sent in.
  EXPECT_EQ(r->First("RENDERER"), "mapnik");
  EXPECT_EQ(r->First("FILE"), "/tmp/a.xml");
  EXPECT_EQ(r->First("FORMAT"), "");
}

TEST(ParseMapRequestTest, ReadsOnlyTheRawQueryOfTheURL) {
  http::Request req;
  req.method = "POST";
  req.raw_query = "WIDTH=1&HEIGHT=2&BBOX=0,0,1,1";
  // The body and the form name other sizes than the query, so a parser reading either would give
  // 9.
  req.body = "WIDTH=9&HEIGHT=9";
  req.form.Add("WIDTH", "9");
  auto r = ParseMapRequest(req);
  ASSERT_TRUE(r.ok()) << ErrorText(r.error());
  // The pointer must be to the caller's own object, not to a copy.
  EXPECT_EQ(r->HTTP, &req);
  EXPECT_EQ(r->Width, 1);
  EXPECT_EQ(r->Height, 2);

  // With an empty raw query the sizes in the body and form must not fill the gap.
  http::Request bodyOnly;
  bodyOnly.method = "POST";
  bodyOnly.body = "WIDTH=1&HEIGHT=2&BBOX=0,0,1,1";
  bodyOnly.form.Add("WIDTH", "1");
  auto missing = ParseMapRequest(bodyOnly);
  ASSERT_FALSE(missing.ok());
  // The wrapping is needed because the variant's == compares two variants and does not convert a
  // bare error.
  EXPECT_EQ(missing.error(), ParamError(MissingParamError{"WIDTH"}));
}

}  // namespace
}  // namespace quorbel::maps
