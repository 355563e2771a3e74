/*
 * Checks loading against real files in a temporary directory and against TOML text passed straight
 * to LoadString. The cases cover field mapping, name matching, exact error texts, which fields
 * survive a load, and damaged input. The last test goes on to the locator and looks up real files
 * to show that it holds copies. A Status is true on failure, so ASSERT_FALSE on a load means that
 * it succeeded.
 */
#include "config/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "config/lookup_locator.h"

namespace quorbel::config {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so it needs this writable string,
    // which afterwards holds the real directory name.
    std::string tmpl = (fs::temp_directory_path() / "quorbel-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates missing parent directories, so a name such as "sub/dir/q.toml" works.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }

  std::string dir_;
};

// The top-level keys stand before the first header because TOML would otherwise put them in that
// table. Names such as mapnik and host differ in case from those the reader lists, so folded
// matching is exercised too.
const char* kFull = R"(
styles_dir = "styles"
out_dir = "/tmp/out"
BaseDir = "/base"
max_layer_rules = 5000

[mapnik]
plugin_dirs = ["/p1"]
font_dirs = ["/f1", "/f2"]

[datasources]
shapefile_dirs = ["shp"]
sqlite_dirs = ["sq1", "sq2"]
image_dirs = ["img"]

[postgis]
host = "db"
port = "5432"
database = "gis"
username = "osm"
password = "secret"
srid = "3857"
)";

// The values all differ, so a field stored in the wrong place shows up.
TEST_F(ConfigTest, LoadFillsEveryField) {
  auto [q, err] = Load(write("q.toml", kFull));
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(q.StylesDir, "styles");
  EXPECT_EQ(q.OutDir, "/tmp/out");
  EXPECT_EQ(q.BaseDir, "/base");
  EXPECT_EQ(q.MaxLayerRules, 5000);
  EXPECT_EQ(q.Mapnik.PluginDirs, std::vector<std::string>{"/p1"});
  EXPECT_EQ(q.Mapnik.FontDirs, (std::vector<std::string>{"/f1", "/f2"}));
  EXPECT_EQ(q.Datasources.ShapefileDirs, std::vector<std::string>{"shp"});
  EXPECT_EQ(q.Datasources.SQLiteDirs, (std::vector<std::string>{"sq1", "sq2"}));
  EXPECT_EQ(q.Datasources.ImageDirs, std::vector<std::string>{"img"});
  EXPECT_EQ(q.PostGIS, (PostGIS{"db", "5432", "gis", "osm", "secret", "3857"}));
}

TEST_F(ConfigTest, LoadSetsBaseDirFromThePath) {
  auto [q, err] = Load(write("sub/dir/q.toml", "styles_dir = \"s\"\n"));
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(q.BaseDir, dir_ + "/sub/dir");

  // Without a directory part the base is ".".
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  write("here.toml", "");
  auto [h, herr] = Load("here.toml");
  // Goes back before the next assertion, because a failed ASSERT leaves the test at once and later
  // tests would then run in a directory that TearDown has removed.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_FALSE(herr) << herr->text();
  EXPECT_EQ(h.BaseDir, ".");
}

TEST_F(ConfigTest, NamesMatchIgnoringCase) {
  struct Case {
    const char* toml;
    std::vector<std::string> fontDirs;
    std::string host;
  };
  // An empty list or host as the expected value means that the text loads without error and the
  // name is ignored.
  const Case cases[] = {
      {"[MAPNIK]\nFONT_DIRS = [\"a\"]\n", {"a"}, ""},
      {"[Mapnik]\nfont_dirs = [\"a\"]\n", {"a"}, ""},
      {"[mApNiK]\nFont_Dirs = [\"a\"]\n", {"a"}, ""},
      {"[PostGIS]\nHost = \"h\"\n", {}, "h"},
      {"[POSTGIS]\nHOST = \"h\"\n", {}, "h"},
      // Names that match nothing are ignored, also at the wrong level.
      {"font_dirs = [\"x\"]\n[mapnik]\nfontdirs = [\"a\"]\n[other]\nhost = \"h\"\n", {}, ""},
      {"[mapnik.extra]\nfont_dirs = [\"a\"]\n", {}, ""},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one case's values from hiding a failure in the next.
    Quorbel q;
    auto err = LoadString(c.toml, "t.toml", q);
    ASSERT_FALSE(err) << c.toml << ": " << err->text();
    EXPECT_EQ(q.Mapnik.FontDirs, c.fontDirs) << c.toml;
    EXPECT_EQ(q.PostGIS.Host, c.host) << c.toml;
  }
  // The exact spelling wins over another one, whatever the order.
  const char* exactWins[] = {
      "[postgis]\nhost = \"folded\"\nHost = \"exact\"\n",
      "[postgis]\nHost = \"exact\"\nhost = \"folded\"\n",
      "[postgis]\nHOST = \"folded\"\n[PostGIS]\nHost = \"exact\"\n",
  };
  // The first two texts swap the order of the keys within one table; the third puts the two
  // spellings in the table names as well.
  for (const char* toml : exactWins) {
    Quorbel q;
    ASSERT_FALSE(LoadString(toml, "t", q)) << toml;
    EXPECT_EQ(q.PostGIS.Host, "exact") << toml;
  }
  Quorbel q;
  ASSERT_FALSE(LoadString("basedir = \"b\"\nSTYLES_DIR = \"s\"\nOut_Dir = \"o\"\n", "t", q));
  EXPECT_EQ(q.BaseDir, "b");
  EXPECT_EQ(q.StylesDir, "s");
  EXPECT_EQ(q.OutDir, "o");
}

TEST_F(ConfigTest, WrongTypesFailTheLoad) {
  struct Case {
    const char* toml;
    const char* want;
  };
  // Each expected text is compared whole: source, line, key path as spelled in the file, type
  // found and type wanted. A table given where a string belongs is reported at the line of its
  // header.
  const Case cases[] = {
      {"[postgis]\nport = 5432\n", "t.toml line 2: postgis.port is an integer, not a string"},
      {"[postgis]\nsrid = 3857.0\n", "t.toml line 2: postgis.srid is a float, not a string"},
      {"styles_dir = true\n", "t.toml line 1: styles_dir is a boolean, not a string"},
      {"out_dir = [\"a\"]\n", "t.toml line 1: out_dir is an array, not a string"},
      {"[mapnik]\nfont_dirs = \"/fonts\"\n",
       "t.toml line 2: mapnik.font_dirs is a string, not an array of strings"},
      {"[datasources]\nimage_dirs = [\"a\", 1]\n",
       "t.toml line 2: datasources.image_dirs[1] is an integer, not a string"},
      {"mapnik = \"x\"\n", "t.toml line 1: mapnik is a string, not a table"},
      {"[postgis.host]\nx = 1\n", "t.toml line 1: postgis.host is a table, not a string"},
      {"max_layer_rules = \"9\"\n",
       "t.toml line 1: max_layer_rules is a string, not a positive integer"},
      {"max_layer_rules = 0\n",
       "t.toml line 1: max_layer_rules is an integer, not a positive integer"},
      {"max_layer_rules = -3\n",
       "t.toml line 1: max_layer_rules is an integer, not a positive integer"},
  };
  for (const auto& c : cases) {
    Quorbel q;
    auto err = LoadString(c.toml, "t.toml", q);
    ASSERT_TRUE(err) << c.toml;
    EXPECT_EQ(err->text(), c.want);
  }
}

TEST_F(ConfigTest, ReaderFailures) {
  auto [q, err] = Load(dir_ + "/absent.toml");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  EXPECT_EQ(err->text(), "open " + dir_ + "/absent.toml: no such file or directory");
  // The record comes back with the base directory already set.
  EXPECT_EQ(q.BaseDir, dir_);

  auto [s, serr] = Load(write("bad.toml", "styles_dir = \"s\"\n[mapnik\n"));
  ASSERT_TRUE(serr);
  EXPECT_NE(serr->text().find("bad.toml line 2"), std::string::npos) << serr->text();

  Quorbel dup;
  // The parser rejects a repeated key even though the reader has no field of that name.
  auto derr = LoadString("a = 1\na = 2\n", "d.toml", dup);
  ASSERT_TRUE(derr);
}

// Damaged configuration files load or fail with a text; never a crash.
TEST_F(ConfigTest, MutatedFilesNeverCrash) {
  const std::string good = kFull;
  // TOML punctuation, digits and a line break damage the structure, while the last two bytes are
  // not valid UTF-8.
  const std::string alphabet = "[]{}=\"',.#0123456789\n \\tfx\x80\xff";
  // The fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  int failed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string t = good;
    int edits = 1 + static_cast<int>(rng() % 3);
    // Erasing could empty the text, and the remainder by its size below would then divide by zero.
    for (int e = 0; e < edits && !t.empty(); ++e) {
      size_t at = rng() % t.size();
      if (rng() % 2) {
        // Removes one to three bytes; erase stops at the end of the string when fewer are left.
        t.erase(at, 1 + rng() % 3);
      } else {
        t.insert(at, 1, alphabet[rng() % alphabet.size()]);
      }
    }
    Quorbel q;
    if (auto err = LoadString(t, "m.toml", q)) {
      ++failed;
      EXPECT_FALSE(err->text().empty());
    }
  }
  // Without one failed load the check on error texts would never have run.
  EXPECT_GT(failed, 0);
}

TEST_F(ConfigTest, MemberLoadKeepsUntouchedFields) {
  Quorbel q;
  q.StylesDir = "keep-styles";
  q.BaseDir = "keep-base";
  q.Mapnik.FontDirs = {"keep-fonts"};
  q.PostGIS.Host = "keep-host";
  q.PostGIS.Port = "1";
  // Only port is named in the table, so Host must survive: tables merge key by key. This is the
  // member Load, which does not derive BaseDir from the path.
  auto err = q.Load(write("partial.toml", "out_dir = \"o\"\n[postgis]\nport = \"2\"\n"));
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(q.StylesDir, "keep-styles");
  EXPECT_EQ(q.BaseDir, "keep-base");  // not the file's directory
  EXPECT_EQ(q.Mapnik.FontDirs, std::vector<std::string>{"keep-fonts"});
  EXPECT_EQ(q.PostGIS.Host, "keep-host");
  EXPECT_EQ(q.PostGIS.Port, "2");
  EXPECT_EQ(q.OutDir, "o");

  // A list in the file replaces the list, it does not append.
  ASSERT_FALSE(q.Load(write("fonts.toml", "[mapnik]\nfont_dirs = [\"new\"]\n")));
  EXPECT_EQ(q.Mapnik.FontDirs, std::vector<std::string>{"new"});
  // An empty array is still a value and clears the list, unlike an absent key.
  ASSERT_FALSE(q.Load(write("empty.toml", "[mapnik]\nfont_dirs = []\n")));
  EXPECT_TRUE(q.Mapnik.FontDirs.empty());
}

TEST_F(ConfigTest, LocatorTakesCopies) {
  fs::create_directories(dir_ + "/a");
  fs::create_directories(dir_ + "/base");
  // Empty files are enough, since the locator checks only that a path exists.
  write("a/x.shp", "");
  write("base/y.shp", "");
  Quorbel q;
  q.Datasources.ShapefileDirs = {dir_ + "/a"};
  q.BaseDir = dir_ + "/base";
  q.PostGIS.Host = "db";
  // Must be made before the changes below, or the test would not show that the locator is
  // independent of the record.
  auto loc = q.Locator();
  // Later changes to the configuration do not reach the locator.
  q.Datasources.ShapefileDirs = {};
  q.BaseDir = "/nowhere";
  q.PostGIS.Host = "other";
  EXPECT_EQ(loc->Shape("x.shp"), dir_ + "/a/x.shp");
  // y.shp lies only in the base directory, so this shows that the old BaseDir is still searched.
  EXPECT_EQ(loc->Shape("y.shp"), dir_ + "/base/y.shp");
  mml::PostGIS p;
  p.Host = "project";
  // The configured host replaces the project's, with the value from before the change.
  EXPECT_EQ(loc->PostGIS(p).Host, "db");
  EXPECT_TRUE(loc->MissingFiles().empty());
  // Each call makes a new locator.
  EXPECT_NE(q.Locator().get(), q.Locator().get());
}

}  // namespace
}  // namespace quorbel::config
