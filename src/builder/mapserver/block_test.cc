#include "builder/mapserver/block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quorbel::builder::mapserver {
namespace {

TEST(ItemTest, Text) {
  struct Case {
    Item item;
    std::string want;
  };
  const Case cases[] = {
      {{"Width", std::string("2")}, "WIDTH 2"},
      {{"MaxScaleDenom", int64_t{500000000}}, "MAXSCALEDENOM 500000000"},
      {{"wms_title", std::string("\"osm\"")}, "WMS_TITLE \"osm\""},
      // An empty value still gets its blank.
      {{"Extent", std::string("")}, "EXTENT "},
      {{"", std::string("# Zoom{>=10}")}, "# Zoom{>=10}"},
      {{"", int64_t{-7}}, "-7"},
      {{"", std::make_shared<const Block>(Block{"STYLE", {{"Width", std::string("1")}}})},
       "STYLE\n  WIDTH 1\nEND"},
      {{"", std::shared_ptr<const Block>()}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.item.String(), c.want) << c.want;
}

TEST(BlockTest, ClassExampleRendersSevenLines) {
  Block style{"STYLE", {}};
  style.Add("Width", "2");
  Block cls{"CLASS", {}};
  cls.Add("", "# Zoom{>=1}");
  cls.Add("MaxScaleDenom", int64_t{500000000});
  cls.Add("", style);
  EXPECT_EQ(cls.String(),
            "CLASS\n"
            "  # Zoom{>=1}\n"
            "  MAXSCALEDENOM 500000000\n"
            "  STYLE\n"
            "    WIDTH 2\n"
            "  END\n"
            "END");
}

// Each open block adds two blanks, so DEPTH, inside four blocks, stands eight in. A block's END
// lines up with its own keyword because the prefix is shortened again before END is written.
TEST(BlockTest, NestingIndentsTwoBlanksPerLevel) {
  Block c{"C", {{"Depth", std::string("3")}}};
  Block b{"B", {}};
  b.Add("", c);
  Block a{"A", {}};
  a.Add("", b);
  Block top{"TOP", {}};
  top.Add("", a);
  EXPECT_EQ(top.String(),
            "TOP\n  A\n    B\n      C\n        DEPTH 3\n      END\n    END\n  END\nEND");
}

TEST(BlockTest, UnnamedBlocks) {
  Block empty;
  EXPECT_EQ(empty.String(), "");

  Block unnamed;
  unnamed.Add("Name", "a");
  unnamed.Add("", Block{"LAYER", {{"Name", std::string("b")}}});
  EXPECT_EQ(unnamed.String(), "NAME a\nLAYER\n  NAME b\nEND");

  // An unnamed empty block inside a named one leaves one empty line.
  Block map{"MAP", {}};
  // The writer puts a line feed before every item, and a prefix only once text follows. An item
  // without text therefore leaves a line with no blanks on it.
  map.Add("", Block{});
  map.Add("Name", "x");
  EXPECT_EQ(map.String(), "MAP\n\n  NAME x\nEND");

  Block pattern{"PATTERN", {}};
  EXPECT_EQ(pattern.String(), "PATTERN\nEND");
}

TEST(BlockTest, MultiLineTextKeepsTabsAndEmptyLines) {
  Block pts{"points", {}};
  // The leading line feed follows the one written before the item, hence the empty line. The last
  // line holds only tabs but is not empty, so it gets the prefix.
  pts.Add("", "\n\t\t\t0 5\n\t\t\t");
  EXPECT_EQ(pts.String(), "POINTS\n\n  \t\t\t0 5\n  \t\t\t\nEND");
}

// A line break inside a quoted value (a layer id or path) is part of the
// value; indenting there would change the path MapServer opens.
TEST(BlockTest, LineBreaksInsideQuotesGetNoIndent) {
  struct Case {
    const char* what;
    std::string value, want;
  } cases[] = {
      {"double quotes", "\"a\nb\"", "LAYER\n  DATA \"a\nb\"\nEND"},
      {"single quotes", "'a\n\nb'", "LAYER\n  DATA 'a\n\nb'\nEND"},
      {"escaped quote does not close", "\"x\\\"\ny\" z", "LAYER\n  DATA \"x\\\"\ny\" z\nEND"},
      {"escaped backslash does close", "\"x\\\\\"\ny", "LAYER\n  DATA \"x\\\\\"\n  y\nEND"},
      {"other quote inside", "\"it's\nok\"\n1", "LAYER\n  DATA \"it's\nok\"\n  1\nEND"},
  };
  for (const Case& c : cases) {
    Block b{"LAYER", {}};
    b.Add("Data", c.value);
    EXPECT_EQ(b.String(), c.want) << c.what;
  }
}

TEST(BlockTest, AddVariants) {
  Block b{"X", {}};
  b.AddNonNil("A", std::optional<std::string>());
  b.AddNonNil("B", std::optional<std::string>("1"));
  // A null pointer adds no item at all, so unlike an empty block it leaves no empty line.
  b.AddNonNil("", std::shared_ptr<const Block>());
  b.AddDefault("C", std::nullopt, "BUTT");
  b.AddDefault("D", std::optional<std::string>("ROUND"), "BUTT");
  EXPECT_EQ(b.String(), "X\n  B 1\n  C BUTT\n  D ROUND\nEND");

  // A copied block does not see later changes.
  Block inner{"I", {}};
  b.Add("", inner);
  inner.Add("Late", "1");
  EXPECT_EQ(b.items.back().String(), "I\nEND");
  Block made = NewBlock("N", {{"K", std::string("v")}});
  EXPECT_EQ(made.String(), "N\n  K v\nEND");
}

// Rendered ahead and put into the document, and drained as it goes, the
// text is the one written at once: in a named and an unnamed document, with
// the layers first, in the middle and last, none, and with multi-line texts
// inside and outside quotes.
TEST(BlockTest, RenderedLayersGiveTheSameText) {
  auto layers = std::make_shared<Block>();
  auto rendered = std::make_shared<Block>();
  // Large enough for the text to be drained.
  for (int i = 0; i < 1000; ++i) {
    Block layer{"LAYER", {}};
    layer.Add("Name", "\"l\n" + std::to_string(i) + "\"");
    for (int c = 0; c < i % 9; ++c) {
      Block cls{"CLASS", {}};
      cls.Add("", "# a comment\n\nover lines");
      cls.Add("Text", "'it\\'s\n  in quotes'\nout");
      cls.Add("Expression", "([x] = " + std::to_string(c) + ")");
      layer.Add("", cls);
    }
    layers->Add("", layer);
    rendered->Add("", std::make_shared<const Rendered>(layer.Render()));
  }
  const std::shared_ptr<const Block> empty = std::make_shared<const Block>();
  for (const std::string& name : {std::string("MAP"), std::string()}) {
    for (int at = 0; at < 3; ++at) {
      for (bool none : {false, true}) {
        auto doc = [&](std::shared_ptr<const Block> l) {
          Block d{name, {}};
          if (at > 0) d.Add("Size", "256 256");
          d.Add("", none ? empty : l);
          if (at < 2) d.Add("", Block{"SYMBOL", {{"Name", "\"s\""}}});
          return d;
        };
        const std::string whole = doc(layers).String();
        const Block ahead = doc(rendered);
        EXPECT_EQ(ahead.String(), whole) << "name " << name << " at " << at;
        std::string drained, rest;
        int parts = 0;
        ahead.AppendTo(rest, [&](std::string& part) {
          drained += part;
          part.clear();
          ++parts;
        });
        EXPECT_EQ(drained + rest, whole);
        if (!none) {
          EXPECT_GT(parts, 0);
        }
      }
    }
  }
}

// One large layer's text, rendered ahead, leaves in parts of about the
// part size, not whole: a writer's memory stays that of a part.
TEST(BlockTest, LargeRenderedTextIsDrainedInParts) {
  Block layer{"LAYER", {}};
  for (int c = 0; c < 20000; ++c) {
    Block cls{"CLASS", {}};
    cls.Add("Expression", "([x] = " + std::to_string(c) + ")");
    cls.Add("Text", "'a\nb'");
    layer.Add("", cls);
  }
  Block doc{"MAP", {}};
  doc.Add("", std::make_shared<const Rendered>(layer.Render()));
  const std::string whole = doc.String();
  ASSERT_GT(whole.size(), 4 * base::kPartSize);
  std::string drained, rest;
  size_t largest = 0;
  doc.AppendTo(rest, [&](std::string& part) {
    largest = std::max(largest, part.size());
    drained += part;
    part.clear();
  });
  EXPECT_EQ(drained + rest, whole);
  EXPECT_LT(largest, base::kPartSize + 100);
}

// Slots are noted where their values go, carried along when their text is
// put into another, and filled from the values given, at any depth.
TEST(BlockTest, Slots) {
  Block style{"STYLE", {}};
  style.Add("Symbol", Slot{1});
  style.Add("Size", "3");
  Block label{"LABEL", {}};
  label.Add("Text", "'a\nb'");
  label.Add("", style);
  Block cls{"CLASS", {}};
  cls.Add("", std::make_shared<const Rendered>(label.Render()));
  cls.Add("Symbol", Slot{0});

  Rendered noted = cls.Render();
  EXPECT_EQ(noted.text,
            "CLASS\n  LABEL\n    TEXT 'a\nb'\n    STYLE\n      SYMBOL \n      SIZE 3\n"
            "    END\n  END\n  SYMBOL \nEND");
  const size_t inner = noted.text.find("SYMBOL ") + 7;
  const size_t outer = noted.text.rfind("SYMBOL ") + 7;
  EXPECT_EQ(noted.slots, (std::vector<std::pair<size_t, uint32_t>>{{inner, 1}, {outer, 0}}));
  EXPECT_EQ(noted.quotedLines, std::vector<size_t>{noted.text.find("b'")});

  const std::vector<std::string> values = {"\"x\"", "\"y\""};
  const std::string want =
      "CLASS\n  LABEL\n    TEXT 'a\nb'\n    STYLE\n      SYMBOL \"y\"\n      SIZE 3\n"
      "    END\n  END\n  SYMBOL \"x\"\nEND";
  EXPECT_EQ(cls.Render(&values).text, want);
  // Filled later, one level deeper.
  Block doc{"MAP", {}};
  doc.Add("", std::make_shared<const Rendered>(std::move(noted)));
  EXPECT_EQ(doc.Render(&values).text,
            "MAP\n  CLASS\n    LABEL\n      TEXT 'a\nb'\n      STYLE\n        SYMBOL \"y\"\n"
            "        SIZE 3\n      END\n    END\n    SYMBOL \"x\"\n  END\nEND");
}

// Copied for one variant, the text leaves out the parts other variants
// have, with what is inside them (nested parts, slots, quoted lines).
TEST(BlockTest, VariantParts) {
  Block style{"STYLE", {}};
  style.Add("Symbol", Slot{0});
  style.AddIn(1, "Gap", std::string("-100"));
  Block label{"LABEL", {}};
  label.Add("Text", "'a\nb'");
  label.AddIn(1 | 2, "Angle", std::string("FOLLOW"));
  label.Add("", style);
  Block cls{"CLASS", {}};
  cls.Add("", label);
  cls.items.back().Variants = 1 | 4;
  cls.Add("", Block{"STYLE", {{"Color", std::string("\"#ff0000\"")}}});
  cls.items.back().Variants = 2;
  cls.AddIn(4, "Size", std::nullopt);  // nothing for no text
  const Rendered r = cls.Render();

  struct Case {
    uint8_t variant;
    std::string want;
  } cases[] = {
      {1,
       "CLASS\n  LABEL\n    TEXT 'a\nb'\n    ANGLE FOLLOW\n    STYLE\n      SYMBOL \"s\"\n"
       "      GAP -100\n    END\n  END\nEND"},
      {2, "CLASS\n  STYLE\n    COLOR \"#ff0000\"\n  END\nEND"},
      {4, "CLASS\n  LABEL\n    TEXT 'a\nb'\n    STYLE\n      SYMBOL \"s\"\n    END\n  END\nEND"},
      {8, "CLASS\nEND"},
  };
  const std::vector<std::string> values = {"\"s\""};
  for (const Case& c : cases) {
    Rendered out;
    BlockWriter(out, 0, &values).Copy(r, 0, r.text.size(), c.variant);
    EXPECT_EQ(out.text, c.want) << int(c.variant);
    EXPECT_TRUE(out.slots.empty());
    // Indented later, the quoted line keeps its place.
    if (c.want.find("'a\nb'") != std::string::npos) {
      Block doc{"MAP", {}};
      doc.Add("", std::make_shared<const Rendered>(out));
      EXPECT_NE(doc.String().find("\n      TEXT 'a\nb'\n      "), std::string::npos);
    }
  }
}

TEST(IndentTest, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "> a"},
      {"a\nb", "> a\n> b"},
      {"a\n", "> a\n"},
      {"a\n\nb", "> a\n\n> b"},
      {" \t\nx", ">  \t\n> x"},
      {"\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Indent(c.in, "> "), c.want) << c.in;
}

}  // namespace
}  // namespace quorbel::builder::mapserver
