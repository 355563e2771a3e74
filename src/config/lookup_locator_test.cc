#include "config/lookup_locator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorbel::config {
namespace {

namespace fs = std::filesystem;

// A temporary tree: a/, b/, base/, out/, fonts/ with files created per test.
class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorbel-locator-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // The answers are absolute paths; resolve links such as /tmp -> /private/tmp.
    root_ = fs::canonical(tmpl).string();
    for (const char* d : {"a", "b", "base", "out", "fonts", "fonts2"})
      fs::create_directories(root_ + "/" + d);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string touch(const std::string& rel) {
    std::string p = root_ + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  std::string root_;
};

TEST_F(LocatorTest, SearchOrder) {
  touch("a/both.shp");
  touch("b/both.shp");
  touch("b/only-b.shp");
  touch("base/both.shp");
  touch("base/only-base.shp");
  LookupLocator l;
  l.AddShapeDir(at("a"));
  l.AddShapeDir(at("b"));
  l.SetBaseDir(at("base"));
  l.SetOutDir(at("out"));
  EXPECT_EQ(l.Shape("both.shp"), at("a/both.shp"));
  EXPECT_EQ(l.Shape("only-b.shp"), at("b/only-b.shp"));
  EXPECT_EQ(l.Shape("only-base.shp"), at("base/only-base.shp"));
  // Names are joined and cleaned.
  EXPECT_EQ(l.Shape("./sub/../both.shp"), at("a/both.shp"));
  EXPECT_TRUE(l.MissingFiles().empty());

  // Each kind searches its own list.
  touch("a/img.png");
  EXPECT_EQ(l.Image("img.png"), at("out/img.png"));
  EXPECT_EQ(l.MissingFiles(), std::vector<std::string>{"img.png"});
}

// An image is searched for once, but a directory or base added later is
// searched too.
TEST_F(LocatorTest, ImageAnswersFollowTheDirectories) {
  touch("late/img.png");
  touch("base/other.png");
  LookupLocator l;
  l.SetOutDir(at("out"));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(l.Image("img.png"), at("out/img.png"));
  EXPECT_EQ(l.Image("other.png"), at("out/other.png"));
  // A missing image is answered in the output directory of the moment.
  l.SetOutDir(at("out2"));
  EXPECT_EQ(l.Image("img.png"), at("out2/img.png"));
  l.SetOutDir(at("out"));
  l.AddImageDir(at("late"));
  EXPECT_EQ(l.Image("img.png"), at("late/img.png"));
  l.SetBaseDir(at("base"));
  EXPECT_EQ(l.Image("other.png"), at("base/other.png"));
  // Both were missing once; the record keeps them.
  EXPECT_EQ(l.MissingFiles(), (std::vector<std::string>{"img.png", "other.png"}));
  l.UseRelPaths(true);
  EXPECT_EQ(l.Image("img.png"), "../late/img.png");
}

TEST_F(LocatorTest, KindsUseTheirDirectories) {
  touch("a/f.x");
  touch("b/f.x");
  touch("fonts/f.x");
  struct Case {
    void (LookupLocator::*add)(const std::string&);
    std::string (LookupLocator::*find)(const std::string&);
    const char* dir;
  };
  const Case cases[] = {
      {&LookupLocator::AddShapeDir, &LookupLocator::Shape, "a"},
      {&LookupLocator::AddSQLiteDir, &LookupLocator::SQLite, "b"},
      {&LookupLocator::AddImageDir, &LookupLocator::Image, "fonts"},
  };
  for (const auto& c : cases) {
    LookupLocator l;
    (l.*c.add)(at(c.dir));
    EXPECT_EQ((l.*c.find)("f.x"), at(std::string(c.dir) + "/f.x")) << c.dir;
  }
}

TEST_F(LocatorTest, MissingNames) {
  LookupLocator l;
  l.AddShapeDir(at("a"));
  l.SetBaseDir(at("base"));
  l.SetOutDir(at("out"));
  EXPECT_EQ(l.Shape("gone.shp"), at("out/gone.shp"));
  EXPECT_EQ(l.Shape("gone.shp"), at("out/gone.shp"));
  EXPECT_EQ(l.SQLite("data/z.sqlite"), at("out/data/z.sqlite"));
  EXPECT_EQ(l.Image("a.png"), at("out/a.png"));
  // Recorded exactly as asked, each once, ascending byte order.
  EXPECT_EQ(l.MissingFiles(), (std::vector<std::string>{"a.png", "data/z.sqlite", "gone.shp"}));

  // Without an output directory a missing name is only cleaned.
  LookupLocator bare;
  EXPECT_EQ(bare.Shape("./x//y.shp"), "x/y.shp");
  EXPECT_EQ(bare.MissingFiles(), std::vector<std::string>{"./x//y.shp"});

  // An absolute missing name stays absolute.
  LookupLocator abs;
  abs.SetOutDir(at("out"));
  EXPECT_EQ(abs.Shape("/no/such/file.shp"), "/no/such/file.shp");
}

TEST_F(LocatorTest, AbsoluteNames) {
  std::string file = touch("b/abs.shp");
  LookupLocator l;
  l.AddShapeDir(at("a"));
  l.SetOutDir(at("out"));
  // Found as it is, cleaned.
  EXPECT_EQ(l.Shape(root_ + "/b/./../b//abs.shp"), file);
  // Not found at its place, it is still tried below every directory as text.
  touch("a" + root_ + "/gone/abs.shp");
  EXPECT_EQ(l.Shape(root_ + "/gone/abs.shp"), at("a" + root_ + "/gone/abs.shp"));
  EXPECT_TRUE(l.MissingFiles().empty());
}

TEST_F(LocatorTest, EmptyNameIsTheFirstExistingDirectory) {
  LookupLocator l;
  l.AddShapeDir(at("missing-dir"));
  l.AddShapeDir(at("b"));
  l.SetBaseDir(at("base"));
  EXPECT_EQ(l.Shape(""), at("b"));
  EXPECT_TRUE(l.MissingFiles().empty());
}

TEST_F(LocatorTest, RelativeWorkingDirectory) {
  touch("base/rel.shp");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  LookupLocator l;
  l.SetBaseDir("base");  // relative to the working directory
  std::string got = l.Shape("rel.shp");
  ASSERT_EQ(chdir(cwd), 0);
  // Found paths are made absolute.
  EXPECT_EQ(got, at("base/rel.shp"));
}

TEST_F(LocatorTest, RelativeMode) {
  touch("a/x.shp");
  struct Case {
    std::string outDir;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      // A sibling of the output directory.
      {at("out"), "x.shp", "../a/x.shp"},
      {at("out/deep/er"), "x.shp", "../../../a/x.shp"},
      {at("a"), "x.shp", "x.shp"},
      {root_, "x.shp", "a/x.shp"},
      // A relative output directory leaves found paths absolute.
      {"out", "x.shp", at("a/x.shp")},
      {"", "x.shp", at("a/x.shp")},
      // Missing relative names cannot be related to an absolute directory.
      {at("out"), "gone.shp", "gone.shp"},
      // With a relative output directory they are related lexically.
      {"out", "gone.shp", "../gone.shp"},
  };
  for (const auto& c : cases) {
    LookupLocator l;
    l.AddShapeDir(at("a"));
    l.SetOutDir(c.outDir);
    l.UseRelPaths(true);
    EXPECT_EQ(l.Shape(c.name), c.want) << c.outDir << " " << c.name;
  }
  // The switch can be turned off again.
  LookupLocator l;
  l.AddShapeDir(at("a"));
  l.SetOutDir(at("out"));
  l.UseRelPaths(true);
  l.UseRelPaths(false);
  EXPECT_EQ(l.Shape("x.shp"), at("a/x.shp"));
}

TEST_F(LocatorTest, FontVariations) {
  struct Case {
    const char* face;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"DejaVu Sans Bold",
       {"DejaVuSansBold.ttf", "DejaVu-SansBold.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans.ttf"}},
      {"Arial", {"Arial.ttf"}},
      {"Open Sans", {"OpenSans.ttf", "Open-Sans.ttf", "Open.ttf"}},
      {"", {".ttf"}},
      {"A  B", {"AB.ttf", "A-B.ttf", "A-B.ttf", "A.ttf"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fontVariations(c.face, ".ttf"), c.want) << c.face;
}

TEST_F(LocatorTest, Fonts) {
  touch("fonts2/DejaVuSans-Bold.ttf");
  touch("fonts2/DejaVuSans.ttf");
  LookupLocator l;
  l.AddFontDir(at("fonts"));
  l.AddFontDir(at("fonts2"));
  l.SetBaseDir(at("base"));
  l.SetOutDir(at("out"));
  // The third candidate exists; the fourth is never reached.
  EXPECT_EQ(l.Font("DejaVu Sans Bold"), at("fonts2/DejaVuSans-Bold.ttf"));
  EXPECT_TRUE(l.MissingFiles().empty());
  // An earlier candidate in a later directory wins over a later candidate in an earlier one.
  touch("fonts/DejaVuSans-Bold.ttf");
  touch("fonts2/DejaVuSansBold.ttf");
  EXPECT_EQ(l.Font("DejaVu Sans Bold"), at("fonts2/DejaVuSansBold.ttf"));
  // Found in the base directory.
  touch("base/Base.ttf");
  EXPECT_EQ(l.Font("Base"), at("base/Base.ttf"));
  EXPECT_TRUE(l.MissingFiles().empty());
  // None exists: the first candidate is recorded and answered.
  EXPECT_EQ(l.Font("Noto Serif Italic"), at("out/NotoSerifItalic.ttf"));
  EXPECT_EQ(l.MissingFiles(), std::vector<std::string>{"NotoSerifItalic.ttf"});
}

TEST_F(LocatorTest, PostGISMerge) {
  mml::PostGIS project{"id",           "x",    "5433", "pdb",    "puser", "ppw",
                       "(select 1) t", "4326", "geom", "0,0,1,1"};
  LookupLocator none;
  EXPECT_EQ(none.PostGIS(project), project);

  LookupLocator l;
  l.SetPGConfig(PostGIS{"db", "", "", "cuser", "", "3857"});
  mml::PostGIS got = l.PostGIS(project);
  mml::PostGIS want = project;
  want.Host = "db";
  want.Username = "cuser";
  want.SRID = "3857";
  EXPECT_EQ(got, want);

  LookupLocator all;
  all.SetPGConfig(PostGIS{"h", "1", "d", "u", "p", "s"});
  mml::PostGIS a = all.PostGIS(project);
  EXPECT_EQ(a,
            (mml::PostGIS{"id", "h", "1", "d", "u", "p", "(select 1) t", "s", "geom", "0,0,1,1"}));
}

}  // namespace
}  // namespace quorbel::config
