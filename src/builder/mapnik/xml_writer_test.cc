/*
 * Compares the escaping and the layout of the XML writer with exact expected strings. Two tests
 * run tables of inputs through AppendEscaped, each input into a fresh string. The other three
 * drive an XmlWriter through a short document, close every element, and compare the whole text, so
 * a single wrong blank or line break fails them.
 */
#include "builder/mapnik/xml_writer.h"

#include <gtest/gtest.h>

namespace quorbel::builder::mapnik {
namespace {

std::string escaped(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

// The input that already holds a reference shows that escaping is not idempotent: its ampersand is
// escaped again, so text must be escaped exactly once.
TEST(AppendEscaped, MarkupAndWhitespaceCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text", "plain text"},
      {"\"", "&#34;"},
      {"'", "&#39;"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\t", "&#x9;"},
      {"\n", "&#xA;"},
      {"\r", "&#xD;"},
      {"[type] = 'motorway'", "[type] = &#39;motorway&#39;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.want) << c.in;
}

TEST(AppendEscaped, CharactersOutsideXmlBecomeReplacementCharacter) {
  struct Case {
    // Strings rather than C pointers, so the case with a NUL in the middle keeps its length of 3.
    std::string in, want;
  } cases[] = {
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"\x01\x1f", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x7f", "\x7f"},
      // Valid multi-byte characters pass unchanged, U+FFFD itself included.
      {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x97\xBA", "\xF0\x9F\x97\xBA"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      // U+FFFE and U+FFFF are not XML characters.
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},
      // Every byte of an invalid sequence gives one replacement character.
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // PrintToString makes the unprintable bytes of a failing input readable in the message.
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(XmlWriter, LayoutIndentsByDepthAndNeverWritesEmptyElements) {
  std::string out;
  XmlWriter w(out);
  // Covers the three states of an attribute: a has text, b is absent and vanishes, c is empty and
  // stays as an empty value.
  std::optional<std::string> a = "1", absent, empty = "";
  w.Start("Map", {{"a", &a}, {"b", &absent}, {"c", &empty}});
  w.Start("Parameters");
  w.End();
  w.Start("Rule");
  w.Comment("Zoom{>=10}");
  w.Element("Filter", "x < 'y'");
  w.Start("Deep");
  w.Start("Leaf");
  w.End();
  w.End();
  w.End();
  // Follows Rule at the same depth, after Deep has used and released the deeper levels, so the
  // indentation must be back at two blanks.
  w.Element("StyleName", "");
  w.End();
  EXPECT_EQ(out,
            "<Map a=\"1\" c=\"\">\n"
            "  <Parameters></Parameters>\n"
            "  <Rule>\n"
            "    <!--Zoom{>=10}-->\n"
            "    <Filter>x &lt; &#39;y&#39;</Filter>\n"
            "    <Deep>\n"
            "      <Leaf></Leaf>\n"
            "    </Deep>\n"
            "  </Rule>\n"
            "  <StyleName></StyleName>\n"
            "</Map>");
}

// Style has a child and closes on its own line; Rule holds only a comment, which does not count as
// a child.
TEST(XmlWriter, EndTagFollowsACommentWhenThereIsNoChildElement) {
  std::string out;
  XmlWriter w(out);
  w.Start("Style");
  w.Start("Rule");
  w.Comment("Zoom{<=5}");
  w.End();
  w.End();
  EXPECT_EQ(out,
            "<Style>\n"
            "  <Rule>\n"
            "    <!--Zoom{<=5}--></Rule>\n"
            "</Style>");
}

TEST(XmlWriter, CommentsAreNotEscapedButAttributesAre) {
  std::string out;
  XmlWriter w(out);
  // The quote and the line feed in the value must both come out as references, while the same kind
  // of markup in the comment stays raw.
  w.StartPlain("E", {{"v", "a\"b\nc"}});
  w.Comment("<&>");
  w.End();
  EXPECT_EQ(out, "<E v=\"a&#34;b&#xA;c\">\n  <!--<&>--></E>");
}

}  // namespace
}  // namespace quorbel::builder::mapnik
