/*
 * Drives the option parser with tables of command lines, each paired with the values, leftover
 * arguments, outcome or message it must give. The rows go through parse(), which registers the
 * same four options on a new parser, and each row starts from a fresh Parsed, so no value carries
 * over from one row to the next. The last test builds its own parser and compares the whole usage
 * text without parsing.
 */
#include "base/options.h"

#include <gtest/gtest.h>

namespace quorbel::base {
namespace {

// The initial values double as the option defaults: a row that leaves out -out or -dumprules must
// still find them here afterwards.
struct Parsed {
  std::string out = "";
  std::string builder = "mapnik2";
  bool dump = false;
  std::vector<std::string> mss;
};

// The parser holds pointers into p, which the caller owns, so the values stay readable after the
// parser is gone. The message and leftover arguments live inside the parser and have to be copied
// out before return.
Options::Outcome parse(Parsed& p, std::vector<std::string> args, std::string* err = nullptr,
                       std::vector<std::string>* rest = nullptr) {
  Options o("quorbel");
  o.String("out", &p.out, "out file");
  o.String("builder", &p.builder, "builder type");
  o.Bool("dumprules", &p.dump, "print rules");
  o.List("mss", &p.mss, "mss file");
  auto r = o.Parse(args);
  if (err) *err = o.error();
  if (rest) *rest = o.args();
  return r;
}

TEST(OptionsTest, ValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    bool dump;
    std::vector<std::string> mss;
    std::vector<std::string> rest;
  };
  // A lone "-" is an ordinary value right after -out, but in option position it ends parsing and
  // stays in the leftovers. "--" ends parsing too and is dropped from them.
  const Case cases[] = {
      {{}, "", false, {}, {}},
      {{"-out", "a.xml"}, "a.xml", false, {}, {}},
      {{"-out=a.xml"}, "a.xml", false, {}, {}},
      {{"--out", "a.xml"}, "a.xml", false, {}, {}},
      {{"-out="}, "", false, {}, {}},
      {{"-out", "-"}, "-", false, {}, {}},
      {{"-dumprules"}, "", true, {}, {}},
      {{"-dumprules=false"}, "", false, {}, {}},
      // A switch never takes the next argument: parsing stops there.
      {{"-dumprules", "true", "-out", "x"}, "", true, {}, {"true", "-out", "x"}},
      {{"-mss", "a.mss", "-mss", "b.mss"}, "", false, {"a.mss", "b.mss"}, {}},
      {{"-mss", "a.mss", "rest", "-mss", "b.mss"}, "", false, {"a.mss"}, {"rest", "-mss", "b.mss"}},
      {{"--", "-out", "x"}, "", false, {}, {"-out", "x"}},
      {{"-", "-out", "x"}, "", false, {}, {"-", "-out", "x"}},
  };
  for (const auto& c : cases) {
    Parsed p;
    std::vector<std::string> rest;
    std::string err;
    // The message is streamed only after parse() has run, so err already holds the parser's text
    // when a row fails.
    ASSERT_EQ(parse(p, c.args, &err, &rest), Options::Outcome::kOk) << err;
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.dump, c.dump);
    EXPECT_EQ(p.mss, c.mss);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(OptionsTest, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    Options::Outcome outcome;
    std::string error;
  };
  // A third dash or an empty name is a syntax error, distinct from an unknown option. The help
  // forms work without being registered and leave the message empty.
  const Case cases[] = {
      {{"-nope"}, Options::Outcome::kError, "flag provided but not defined: -nope"},
      {{"-out"}, Options::Outcome::kError, "flag needs an argument: -out"},
      {{"-dumprules=yes"},
       Options::Outcome::kError,
       "invalid boolean value \"yes\" for -dumprules: parse error"},
      {{"---out"}, Options::Outcome::kError, "bad flag syntax: ---out"},
      {{"-=x"}, Options::Outcome::kError, "bad flag syntax: -=x"},
      {{"-h"}, Options::Outcome::kHelp, ""},
      {{"-help"}, Options::Outcome::kHelp, ""},
      {{"--help"}, Options::Outcome::kHelp, ""},
  };
  for (const auto& c : cases) {
    Parsed p;
    std::string err;
    // Each row needs at least one argument, because the failure message reads args[0].
    EXPECT_EQ(parse(p, c.args, &err), c.outcome) << c.args[0];
    EXPECT_EQ(err, c.error);
  }
}

TEST(OptionsTest, UsageListsOptionsByNameWithDefaults) {
  std::string out, builder = "mapnik2";
  bool dump = false;
  std::vector<std::string> mss;
  Options o("quorbel");
  o.String("out", &out, "out file");
  o.String("builder", &builder, "builder type {mapnik2,mapnik3,mapserver}");
  o.Bool("dumprules", &dump, "print calculated rules to stderr");
  o.List("mss", &mss, "mss file");
  // Registration order differs from name order on purpose of the check: out is registered first
  // but printed last. Only builder has a non-empty default, so it alone gets the "(default ...)"
  // suffix.
  EXPECT_EQ(o.Usage(),
            "Usage of quorbel:\n"
            "  -builder string\n"
            "    \tbuilder type {mapnik2,mapnik3,mapserver} (default \"mapnik2\")\n"
            "  -dumprules\n"
            "    \tprint calculated rules to stderr\n"
            "  -mss value\n"
            "    \tmss file\n"
            "  -out string\n"
            "    \tout file\n");
}

}  // namespace
}  // namespace quorbel::base
