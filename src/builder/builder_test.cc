/*
 * Drives Builder::Build over style sheets and project files written into a temporary directory,
 * and checks what arrives at writers that merely record it. Build finds a writer's optional
 * abilities by dynamic_cast, so the base classes of the recorder a test picks decide which path
 * through Build runs. Build returns an optional error, so ASSERT_FALSE(b.Build()) asserts success.
 * The Builder holds only a reference to its writer, which is why each recorder is declared before
 * it. The last test runs whole projects from a corpus directory and is skipped when that directory
 * is absent.
 */
#include "builder/builder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/path.h"
#include "builder/test_support.h"

namespace quorbel::builder {
namespace {

namespace fs = std::filesystem;

// Records what the build driver hands over.
class recorder : public Map, public MapOptionsSetter {
 public:
  // Both vectors grow together, so rules_[i] holds the rules of layers[i]. Build passes on no
  // layer with an empty rule list, so rules_[i][0] exists for every recorded layer.
  void AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) override {
    layers.push_back(std::move(layer));
    rules_.push_back(std::move(rules));
  }
  // Kept as a list, so that a test can tell "never called" from "called with some colour". Build
  // makes this call at most once, after the layers were handed over.
  void SetBackgroundColor(color::RGBA c) override { backgrounds.push_back(c); }

  std::vector<mml::Layer> layers;
  std::vector<std::vector<mss::Rule>> rules_;
  std::vector<color::RGBA> backgrounds;
};

// A writer without the optional background operation.
class plainRecorder : public Map {
 public:
  // The rules are dropped; tests with this writer look only at which layers came. Without
  // MapOptionsSetter as a base, the cast in Build gives null and the background step is skipped.
  void AddLayer(mml::Layer layer, std::vector<mss::Rule>) override {
    layers.push_back(std::move(layer));
  }
  std::vector<mml::Layer> layers;
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string, and
    // dir_ may be set only after the call.
    std::string tmpl = (fs::temp_directory_path() / "quorbel-builder-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file below dir_, making parent directories as needed, so names such as
  // "p/sub/roads.mss" work. The temporary stream is destroyed at the end of its statement, which
  // closes the file before Build reads it. The returned path is what tests compare with origins
  // and error texts.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = base::Join({dir_, name});
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
  }

  // The file the declaration of name in a layer's first rule came from.
  static std::string origin(const mss::Rule& r, const std::string& name) {
    // The lookup key has two parts, and only a declaration whose second part is empty is found. A
    // missing one yields a marker text, so a comparison fails readably instead of dereferencing
    // null.
    const mss::attr* a = r.Properties->find({name, ""});
    return a ? a->pos.file() : "<absent>";
  }

  std::string dir_;
};

TEST_F(BuilderTest, ProjectStyleSheetsInOrderBelowTheProject) {
  write("p/base.mss", "#roads { line-width: 1; }\n");
  write("p/sub/roads.mss", "#roads { line-color: #f00; }\n");
  std::string mml = write("p/project.mml", R"({"Stylesheet": ["base.mss", "sub/roads.mss"],
      "Layer": [{"id": "roads", "class": "major", "geometry": "linestring",
                 "Datasource": {"file": "roads.shp"}}]})");
  recorder w;
  Builder b(w);
  b.SetMML(mml);
  ASSERT_FALSE(b.Build());
  // No AddMSS was called, so Build filled its own list from the project, and MSS() shows the
  // resolved paths afterwards.
  EXPECT_EQ(b.MSS(), (std::vector<std::string>{dir_ + "/p/base.mss", dir_ + "/p/sub/roads.mss"}));
  ASSERT_EQ(w.layers.size(), 1u);
  EXPECT_EQ(w.layers[0].ID, "roads");
  EXPECT_EQ(w.layers[0].Classes, std::vector<std::string>{"major"});
  EXPECT_TRUE(w.layers[0].Active);
  // Both sheets use the same selector without filters, so their declarations merge into one rule
  // while each keeps the file it came from.
  ASSERT_EQ(w.rules_[0].size(), 1u);
  const mss::Rule& r = w.rules_[0][0];
  EXPECT_EQ(origin(r, "line-width"), dir_ + "/p/base.mss");
  EXPECT_EQ(origin(r, "line-color"), dir_ + "/p/sub/roads.mss");
  // File numbers count from 1 in the order the sheets are parsed, which here is the order of the
  // project's list.
  EXPECT_EQ(r.Properties->find({"line-width", ""})->pos.filenum, 1);
  EXPECT_EQ(r.Properties->find({"line-color", ""})->pos.filenum, 2);
}

TEST_F(BuilderTest, StylesheetPath) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  // Relative names are joined to the directory and then cleaned: "/proj" with "../shared/a.mss"
  // gives "/shared/a.mss". An absolute name ignores the directory but is cleaned too, and an empty
  // name yields the directory itself.
  const Case cases[] = {
      {"p", "base.mss", "p/base.mss"},
      {"p", "sub/../x.mss", "p/x.mss"},
      {".", "a.mss", "a.mss"},
      {"/proj", "../shared/a.mss", "/shared/a.mss"},
      {"p", "/abs/style.mss", "/abs/style.mss"},
      {"p", "//abs//style.mss", "/abs/style.mss"},
      {"p", "", "p"},
  };
  for (const auto& c : cases) EXPECT_EQ(StylesheetPath(c.dir, c.name), c.want) << c.name;
}

TEST_F(BuilderTest, AbsoluteStyleSheetInProject) {
  std::string abs = write("elsewhere/style.mss", "#a { line-width: 2; }\n");
  // The path goes into the JSON text unescaped, which works as long as the temporary directory's
  // name has no quote or backslash.
  std::string mml =
      write("p/project.mml", "{\"Stylesheet\": [\"" + abs + "\"], \"Layer\": [{\"id\": \"a\"}]}");
  recorder w;
  Builder b(w);
  b.SetMML(mml);
  ASSERT_FALSE(b.Build());
  EXPECT_EQ(b.MSS(), std::vector<std::string>{abs});
  ASSERT_EQ(w.layers.size(), 1u);
  EXPECT_EQ(origin(w.rules_[0][0], "line-width"), abs);
}

// The project also lists missing.mss, which is never written. Build reads the project's list only
// when no sheet was added, so a successful build already shows that the list was ignored.
TEST_F(BuilderTest, ExplicitStyleSheetsReplaceTheProjectList) {
  write("p/base.mss", "#roads { line-width: 1; }\n");
  std::string extra = write("extra.mss", "#roads { line-color: #00f; }\n");
  std::string mml =
      write("p/project.mml",
            R"({"Stylesheet": ["base.mss", "missing.mss"], "Layer": [{"id": "roads"}]})");
  recorder w;
  Builder b(w);
  b.SetMML(mml);
  b.AddMSS(extra);
  ASSERT_FALSE(b.Build());
  EXPECT_EQ(b.MSS(), std::vector<std::string>{extra});
  ASSERT_EQ(w.rules_.size(), 1u);
  EXPECT_EQ(origin(w.rules_[0][0], "line-color"), extra);
  EXPECT_EQ(origin(w.rules_[0][0], "line-width"), "<absent>");
}

// With no project set, Build makes one layer for each name the style sheets mention, in order of
// first appearance. #water occurs twice but gives a single layer, ahead of #roads.
TEST_F(BuilderTest, WithoutProjectLayersComeFromTheStyleSheets) {
  std::string mss = write("a.mss",
                          "#water { polygon-fill: #00f; }\n"
                          "#roads { line-width: 1; }\n"
                          "#water[depth > 10] { polygon-fill: #008; }\n");
  recorder w;
  Builder b(w);
  b.AddMSS(mss);
  ASSERT_FALSE(b.Build());
  ASSERT_EQ(w.layers.size(), 2u);
  EXPECT_EQ(w.layers[0].ID, "water");
  EXPECT_EQ(w.layers[1].ID, "roads");
  // Build sets only ID, Type and Active on such layers; the other fields must keep their defaults.
  for (const auto& l : w.layers) {
    EXPECT_EQ(l.Type, mml::GeometryType::LineString);
    EXPECT_FALSE(l.Active);
    EXPECT_TRUE(l.Classes.empty());
    EXPECT_TRUE(l.SRS.empty());
    EXPECT_TRUE(l.GroupBy.empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(l.Datasource));
  }
  // One rule for depth > 10 and one for the remaining features.
  EXPECT_EQ(w.rules_[0].size(), 2u);
  EXPECT_EQ(w.rules_[1].size(), 1u);
}

TEST_F(BuilderTest, LayersWithoutRulesAreNotHandedOver) {
  std::string mss = write("a.mss", "#b { line-width: 1; }\n");
  std::string mml = write("p.mml", R"({"Layer": [{"id": "a"}, {"id": "b", "status": "off"},
                                                  {"id": "c"}]})");
  recorder w;
  Builder b(w);
  b.SetMML(mml);
  b.AddMSS(mss);
  ASSERT_FALSE(b.Build());
  // Inactive layers are handed over too; Active is the writer's business.
  ASSERT_EQ(w.layers.size(), 1u);
  EXPECT_EQ(w.layers[0].ID, "b");
  EXPECT_FALSE(w.layers[0].Active);
}

// A writer that prepares layers apart: each preparation names the rules it
// was made from, which the commit checks.
class preparingRecorder : public Map, public LayerPreparer {
 public:
  // Carries the first rule's text and the rule count from preparation to commit, enough to notice
  // a preparation paired with another layer's rules.
  struct prepared : Prepared {
    std::string firstRule;
    size_t rules = 0;
  };
  void AddLayer(mml::Layer, std::vector<mss::Rule>) override { ++added; }
  // Build may run this on several threads at once, so it is const and writes only to the object it
  // returns. front() is valid because Build prepares only layers that have rules.
  std::unique_ptr<Prepared> PrepareLayer(std::vector<mss::Rule>& rules) const override {
    auto p = std::make_unique<prepared>();
    p->firstRule = rules.front().String();
    p->rules = rules.size();
    return p;
  }
  void CommitLayer(mml::Layer layer, std::vector<mss::Rule> rules,
                   std::unique_ptr<Prepared> p) override {
    // The downcast holds because each object committed here was made by this class's own
    // PrepareLayer.
    auto& mine = static_cast<prepared&>(*p);
    if (mine.rules != rules.size() || mine.firstRule != rules.front().String()) {
      mismatched.push_back(layer.ID);
    }
    committed.push_back(layer.ID);
    for (const auto& r : rules) dumped += r.String() + "\n";
  }
  // Build falls back to AddLayer only for a layer without a preparation, so this has to stay 0.
  int added = 0;
  std::vector<std::string> committed;
  std::vector<std::string> mismatched;
  std::string dumped;  // as the rules dump would have them
};

// Of 50 layers, the 17 whose number divides by 3 get no style, leaving 33 to commit. The nested
// filters vary the size of the blocks: l7 has seven, l8 none. With more than one thread Build
// starts the largest layers first, so start order differs from project order and the results have
// to be put back in sequence.
TEST_F(BuilderTest, PreparingWriterCommitsEachLayerInProjectOrder) {
  std::string layers, style, expected;
  std::vector<std::string> want;
  for (int i = 0; i < 50; ++i) {
    const std::string id = "l" + std::to_string(i);
    layers += std::string(i ? "," : "") + R"({"id": ")" + id + R"("})";
    if (i % 3 == 0) continue;  // no rules: never handed over
    want.push_back(id);
    style += "#" + id + " { line-width: " + std::to_string(i) + "; ";
    for (int k = 0; k < i % 8; ++k) style += "[x > " + std::to_string(k) + "] { line-width: 1; } ";
    style += "}\n";
  }
  std::string mml = write("p.mml", R"({"Stylesheet": ["s.mss"], "Layer": [)" + layers + "]}");
  write("s.mss", style);
  preparingRecorder w;
  std::ostringstream dump;
  Builder b(w);
  b.SetMML(mml);
  b.SetDumpRulesDest(&dump);
  ASSERT_FALSE(b.Build());
  EXPECT_EQ(w.added, 0);
  EXPECT_EQ(w.committed, want);
  EXPECT_TRUE(w.mismatched.empty());
  // The dump follows the project order too.
  EXPECT_EQ(dump.str(), w.dumped);
  EXPECT_GT(w.dumped.size(), 0u);
}

// Having no style sheets is no error: the layers end up without rules, so neither a layer nor a
// background reaches the writer.
TEST_F(BuilderTest, EmptyProjectListParsesNothing) {
  std::string mml = write("p.mml", R"({"Stylesheet": [], "Layer": [{"id": "a"}, {"id": "b"}]})");
  recorder w;
  Builder b = NewBuilder(w);
  b.SetMML(mml);
  ASSERT_FALSE(b.Build());
  EXPECT_TRUE(b.MSS().empty());
  EXPECT_TRUE(w.layers.empty());
  EXPECT_TRUE(w.backgrounds.empty());
}

TEST_F(BuilderTest, BackgroundColour) {
  struct Case {
    const char* mss;
    std::vector<color::RGBA> want;
  };
  // Components run from 0 to 1, so an alpha of 0.5 stays 0.5. When two Map blocks set the colour,
  // the later one wins and the writer is still called once. The bare word red is a colour, the
  // quoted "red" a string.
  const Case cases[] = {
      {"Map { background-color: #ff0000; }\n#a { line-width: 1; }\n", {{1, 0, 0, 1}}},
      {"Map { background-color: rgba(0, 0, 255, 0.5); }\n", {{0, 0, 1, 0.5}}},
      {"Map { background-color: #f00; }\nMap { background-color: #00f; }\n", {{0, 0, 1, 1}}},
      {"Map { background-image: \"a.png\"; }\n", {}},
      // Present but not a colour: nothing is set.
      {"Map { background-color: 5; }\n#a { line-width: 1; }\n", {}},
      {"Map { background-color: \"red\"; }\n", {}},
      {"Map { background-color: red; }\n", {{1, 0, 0, 1}}},
      {"#a { line-width: 1; }\n", {}},
      {"", {}},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string mss = write("bg" + std::to_string(i++) + ".mss", c.mss);
    recorder w;
    Builder b(w);
    b.AddMSS(mss);
    auto err = b.Build();
    // The streamed message is evaluated only when the assertion fails, so err is dereferenced only
    // when it holds an error.
    ASSERT_FALSE(err) << c.mss << ": " << err->text();
    EXPECT_EQ(w.backgrounds, c.want) << c.mss;
  }
  // A writer without the option is simply not asked.
  plainRecorder p;
  Builder b(p);
  b.AddMSS(write("bgp.mss", "Map { background-color: #f00; }\n#a { line-width: 1; }\n"));
  ASSERT_FALSE(b.Build());
  EXPECT_EQ(p.layers.size(), 1u);
}

TEST_F(BuilderTest, RulesDump) {
  std::string mss = write("a.mss",
                          "#roads { line-width: 1; }\n"
                          "#roads[type='primary'] { line-width: 3; }\n"
                          "#roads[zoom > 10] { line-color: #f00; }\n"
                          "#nothing { line-width: 1; }\n");
  std::string mml = write("p.mml", R"({"Layer": [{"id": "empty"}, {"id": "roads"}]})");
  recorder w;
  Builder b(w);
  b.SetMML(mml);
  b.AddMSS(mss);
  std::ostringstream dump;
  b.SetDumpRulesDest(&dump);
  ASSERT_FALSE(b.Build());
  ASSERT_EQ(w.rules_.size(), 1u);
  std::string want;
  for (const auto& r : w.rules_[0]) want += r.String() + "\n";
  // A lower bound, since the type and zoom filters can both match one feature and may add a
  // combined rule. #nothing adds none, because the project has no such layer.
  EXPECT_GE(w.rules_[0].size(), 3u);
  EXPECT_EQ(dump.str(), want);
  // One line per rule, nothing for the layer without rules.
  EXPECT_EQ(static_cast<size_t>(std::count(want.begin(), want.end(), '\n')), w.rules_[0].size());
}

TEST_F(BuilderTest, BrokenDumpStreamDoesNotStopTheBuild) {
  std::string mss = write("a.mss", "#a { line-width: 1; }\n");
  recorder w;
  Builder b(w);
  b.AddMSS(mss);
  // Every write fails; the stream is set to throw on failure.
  struct failing : std::streambuf {
    // The buffer has no storage, so the first character written ends up here. Returning eof makes
    // the stream set badbit, which throws ios_base::failure under the mask set below; Build
    // catches it and still hands the layer over.
    int overflow(int) override { return traits_type::eof(); }
  } buf;
  std::ostream dump(&buf);
  dump.exceptions(std::ios::badbit | std::ios::failbit);
  b.SetDumpRulesDest(&dump);
  EXPECT_FALSE(b.Build());
  EXPECT_EQ(w.layers.size(), 1u);
}

TEST_F(BuilderTest, Failures) {
  std::string good = write("good.mss", "#a { line-width: 1; }\n");
  std::string bad = write("bad.mss", "#a {\n  line-width: 1;\n  line-color: ;\n}\n");
  std::string csv = write("csv.mml", R"({"Layer": [{"id": "a", "Datasource": {"type": "csv",
      "file": "a.csv", "password": "hunter2"}}]})");
  std::string notJSON = write("text.mml", "Layer: a\n");
  std::string wrongType = write("wrong.mml", R"({"Layer": {"id": "a"}})");

  struct Case {
    std::string mml;
    std::vector<std::string> mss;
    base::ErrorKind kind;
    std::string text;  // empty: only the kind is checked
  };
  // Where a text is given it must match in full, including the datasource error that shows the
  // password as ***. An empty mml means that no project is set.
  const Case cases[] = {
      {dir_ + "/none.mml",
       {good},
       base::ErrorKind::kOS,
       "open " + dir_ + "/none.mml: no such file or directory"},
      {"",
       {good, dir_ + "/none.mss"},
       base::ErrorKind::kOS,
       "open " + dir_ + "/none.mss: no such file or directory"},
      {csv,
       {good},
       base::ErrorKind::kText,
       "unsupported datasource type csv in map[file:a.csv password:*** type:csv]"},
      {notJSON, {good}, base::ErrorKind::kText, ""},
      {wrongType,
       {good},
       base::ErrorKind::kText,
       "project file: \"Layer\" is an object, not a list of objects"},
      {"", {bad, good}, base::ErrorKind::kParse, ""},
      {dir_, {good}, base::ErrorKind::kOS, ""},  // a directory as project
  };
  // Each case fails while the project or the sheets are being read, before any layer is cascaded,
  // which is why the writer must be empty. A layer refused later, during the cascade, would leave
  // earlier layers in the writer.
  for (const auto& c : cases) {
    recorder w;
    Builder b(w);
    if (!c.mml.empty()) b.SetMML(c.mml);
    for (const auto& m : c.mss) b.AddMSS(m);
    auto err = b.Build();
    ASSERT_TRUE(err) << c.mml;
    EXPECT_EQ(err->kind(), c.kind) << err->text();
    if (!c.text.empty()) {
      EXPECT_EQ(err->text(), c.text);
    }
    // No partial build reaches the writer.
    EXPECT_TRUE(w.layers.empty()) << c.mml;
    EXPECT_TRUE(w.backgrounds.empty());
  }
}

TEST_F(BuilderTest, SyntaxErrorCarriesItsPosition) {
  std::string first = write("first.mss", "#a { line-width: 1; }\n");
  std::string bad = write("bad.mss", "#a {\n  line-width: 2;\n  line-color: ;\n}\n");
  std::string after = write("after.mss", "#b { oops\n");
  recorder w;
  Builder b(w);
  b.AddMSS(first);
  b.AddMSS(bad);
  b.AddMSS(after);
  auto err = b.Build();
  ASSERT_TRUE(err);
  ASSERT_EQ(err->kind(), base::ErrorKind::kParse) << err->text();
  EXPECT_EQ(err->filename(), bad);
  EXPECT_EQ(err->line(), 3);
  EXPECT_GT(err->column(), 0);
  EXPECT_NE(err->text().find(" in " + bad + " line: 3 col: "), std::string::npos) << err->text();
}

// Projects of the corpus that cannot build, with the reason.
const std::map<std::string, std::string> kCorpusFailures = {
    // A trailing comma after the last member of a datasource object: not JSON.
    {"osm-bright/osm-bright.imposm.mml", "parse error at line 554"},
    // [height=~'...']: regular-expression filters are not part of the language.
    {"hot-hdm/hdm.mml", "unexpected value in filter '~' in "},
    {"hot-hdm/project.mml", "unexpected value in filter '~' in "},
    // [bridge = true]: booleans are no filter values.
    {"osm-carto-v5.9.0/project.mml", "unexpected value in filter 'true' in "},
    // mix(...) is no function of the language.
    {"osm-carto-v2.45.1/project.mml", "expression error: unknown function mix in "},
    // Colours do not add.
    {"tilemill-open-streets-dc/project.mml",
     "expression error: unsupported operation {+ <nil>} for {c #7a3222} and {c #7f7f7f} in "},
};

TEST(BuilderCorpusTest, EveryProjectBuilds) {
  fs::path corpus = QUORBEL_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> projects = testing::ProjectFiles(corpus);
  ASSERT_FALSE(projects.empty());
  int built = 0;
  for (const auto& p : projects) {
    // Paths relative to the corpus match the keys of kCorpusFailures wherever the corpus lies.
    std::string rel = fs::relative(p, corpus).string();
    recorder w;
    Builder b(w);
    b.SetMML(p.string());
    std::ostringstream dump;
    b.SetDumpRulesDest(&dump);
    auto err = b.Build();
    auto expected = kCorpusFailures.find(rel);
    // A listed project has to fail with its listed reason; if it starts to build, the test fails
    // until its entry is removed. ADD_FAILURE with continue lets the remaining projects run.
    if (expected != kCorpusFailures.end()) {
      if (!err) {
        ADD_FAILURE() << rel << " was expected to fail";
        continue;
      }
      EXPECT_NE(err->text().find(expected->second), std::string::npos) << err->text();
      continue;
    }
    if (err) {
      ADD_FAILURE() << rel << ": " << err->text();
      continue;
    }
    EXPECT_FALSE(w.layers.empty()) << rel;
    size_t rules = 0;
    for (const auto& r : w.rules_) rules += r.size();
    const std::string text = dump.str();
    // Each rule is dumped as one line, so counting newlines checks the dump against the rules
    // handed over; a rule text with a line break in it would upset the count.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), rules) << rel;
    ++built;
  }
  // Guards against a run in which each project found was an expected failure and nothing was
  // built.
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace quorbel::builder
