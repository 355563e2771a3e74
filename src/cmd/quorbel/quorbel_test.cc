// Runs the built converter as a process and checks what it prints and how it exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support.h"

namespace {

namespace fs = std::filesystem;
using quorbel::base::testing::FifoReader;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What one run left behind; a status of -1 means that no exit status was obtained.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and a new one opened: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class QuorbelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the directory distinct, so tests running side by
    // side in several processes do not meet. A leftover with the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("quorbel-cmd-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs quorbel with the arguments in the test's directory.
  Outcome run(const std::vector<std::string>& args) {
    // Running inside dir_ lets the tests pass short relative paths, and these then appear
    // unchanged in the expected messages.
    std::string cmd = "cd " + shellQuote(dir_.string()) + " && " + shellQuote(QUORBEL_EXE);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    // Input comes from /dev/null so that the program cannot wait for a terminal. The two output
    // streams go to separate files, since tests check them separately.
    cmd += " </dev/null >" + shellQuote((dir_ / ".stdout").string()) + " 2>" +
           shellQuote((dir_ / ".stderr").string());
    int rc = std::system(cmd.c_str());
    Outcome r;
    // The status is that of the shell, which passes on the program's own. If the shell did not
    // exit normally, -1 matches no expected value.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir_ / ".stdout");
    r.err = slurp(dir_ / ".stderr");
    // The captures are removed so that a test listing the directory finds only its own files and
    // those the program wrote.
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return r;
  }

  // Runs a shell script in the test's directory, with $Q the converter;
  // standard error goes to the file .stderr, read into err.
  Outcome shell(const std::string& script) {
    std::string cmd = "cd " + shellQuote(dir_.string()) + " && Q=" + shellQuote(QUORBEL_EXE) +
                      " && { " + script + " ; } 2>.stderr </dev/null";
    int rc = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = slurp(dir_ / ".stderr");
    fs::remove(dir_ / ".stderr");
    return r;
  }

  // The names in the test's directory, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// A style sheet whose document is far larger than a pipe holds.
void writeBigStyle(const fs::path& p) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "#layer" + std::to_string(i) + " { line-width: 1; }\n";
  spit(p, text);
}

// Every log line starts with the local date and time.
const std::regex kLogLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  // A final newline adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb".
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

TEST_F(QuorbelTest, NoOptionsWritesAnEmptyMapnik2Document) {
  Outcome r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("<Map"));
  EXPECT_THAT(r.out, Not(HasSubstr("<Layer")));
}

TEST_F(QuorbelTest, VersionAndHelp) {
  // The configuration file does not exist, so status 0 shows that -version is answered before it
  // is read.
  Outcome v = run({"-version", "-config", "does-not-exist.toml"});
  EXPECT_EQ(v.status, 0);
  // The full version text is fixed here and has to change together with the Version constant.
  EXPECT_EQ(v.out, "0.1dev-20150901-e7dc663\n");

  // Asking for help exits with 2 and prints to standard error, leaving standard output empty.
  for (const char* help : {"-h", "-help", "--help"}) {
    Outcome h = run({help});
    EXPECT_EQ(h.status, 2) << help;
    EXPECT_EQ(h.out, "");
    // These strings pin the layout of the usage text: two spaces, the option and a word for its
    // kind, then the description on a line indented by four spaces and a tab. A switch such as
    // -relpaths has no kind word.
    EXPECT_THAT(h.err, HasSubstr("  -builder string\n"
                                 "    \tbuilder type {mapnik2,mapnik3,mapserver} "
                                 "(default \"mapnik2\")\n"));
    EXPECT_THAT(h.err, HasSubstr("  -mss value\n    \tmss file\n"));
    EXPECT_THAT(h.err, HasSubstr("  -relpaths\n    \tuse relative paths in output style\n"));
  }

  Outcome bad = run({"-nope"});
  EXPECT_EQ(bad.status, 2);
  // The complaint must come first; the next check shows that the usage text follows it.
  EXPECT_THAT(bad.err, StartsWith("flag provided but not defined: -nope\n"));
  EXPECT_THAT(bad.err, HasSubstr("  -ms-no-map-block\n"));
}

TEST_F(QuorbelTest, FatalErrorsAreOneLogLineAndStatusOne) {
  spit(dir_ / "broken.mml", "{ not json");
  // The semicolon is missing after the 1. Columns count from 1: line-width takes 6 to 15, the
  // colon is 16, the 1 is 18, and line-color begins at 20, the column expected below.
  spit(dir_ / "syntax.mss", "#a { line-width: 1 line-color: red; }\n");
  // This is well-formed TOML, so the failure comes from what the configuration accepts and not
  // from its syntax.
  spit(dir_ / "bad.toml", "[postgis]\nport = 5432\n");
  struct Case {
    std::vector<std::string> args;
    // Compared as a prefix, so a case may stop where the parser's own wording begins. An empty
    // message checks only the status and the form of the line.
    std::string message;  // the line after the date and time
  };
  const Case cases[] = {
      {{"-builder", "mapnik"}, "unknown -builder mapnik"},
      {{"-mml", "missing.mml"}, "error building map: open missing.mml: no such file or directory"},
      {{"-mml", "broken.mml"}, "error building map: "},
      {{"-mss", "syntax.mss"},
       "error building map: expected SEMICOLON found IDENT (line: 1, column: 20): "
       "\"line-color\" in syntax.mss line: 1 col: 20"},
      {{"-config", "bad.toml"}, ""},
      {{"-cpuprofile", "no-such-dir/cpu.prof"},
       "open no-such-dir/cpu.prof: no such file or directory"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, "");
    auto ls = lines(r.err);
    // An ASSERT, because the checks below read ls[0].
    ASSERT_EQ(ls.size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_match(ls[0], kLogLine)) << ls[0];
    // The log prefix is 20 characters long: ten for the date, a space, eight for the time and
    // another space.
    EXPECT_EQ(ls[0].substr(20, c.message.size()), c.message);
  }
}

TEST_F(QuorbelTest, FailedWriteLeavesTheTargetAlone) {
  spit(dir_ / "a.mss", "#roads { line-width: 1; }\n");
  // A directory in place of the file cannot be replaced by it.
  fs::create_directories(dir_ / "taken.xml");
  // The file inside makes the directory non-empty and later shows that the failed write did not
  // touch its contents.
  spit(dir_ / "taken.xml" / "keep", "x");
  Outcome r = run({"-mss", "a.mss", "-out", "taken.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("error writing map: "));
  EXPECT_EQ(slurp(dir_ / "taken.xml" / "keep"), "x");

  // A missing directory is not created.
  r = run({"-mss", "a.mss", "-out", "nodir/style.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "nodir"));

  // Only the target appears: no temporary file is left behind on success.
  r = run({"-mss", "a.mss", "-out", "style.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  int files = 0;
  // A regular file adds 1 and a directory 0, so taken.xml does not count, and run has already
  // removed its capture files.
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // a.mss and style.xml
}

// A project with one shapefile layer and one SQLite layer.
void writeProject(const fs::path& dir) {
  // The project names roads.shp and places.sqlite, but neither is created here. A test that wants
  // them found has to write them itself.
  spit(dir / "p" / "project.mml", R"({
  "Stylesheet": ["style.mss"],
  "Layer": [
    {"id": "roads", "geometry": "linestring", "srs": "+init=epsg:4326",
     "Datasource": {"type": "shape", "file": "roads.shp"}},
    {"id": "places", "geometry": "point", "srs": "+init=epsg:4326",
     "Datasource": {"type": "sqlite", "file": "places.sqlite", "table": "places"}}
  ]
})");
  // The font name is made up, so a lookup of it is expected to fail; the MapServer test relies on
  // that.
  spit(dir / "p" / "style.mss",
       "#roads { line-width: 1; }\n"
       "#places { text-name: [name]; text-size: 10; text-face-name: 'Nowhere Sans'; }\n");
}

// Whatever is at the output path and is not a regular file is written in
// place: a FIFO (directly or through a link) passes the document to its
// reader and stays a FIFO; a dangling link gets its target created. The
// mapfile's fonts list follows the same rule.
TEST_F(QuorbelTest, OutputThatIsNoRegularFileIsWrittenInPlace) {
  writeProject(dir_);
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "pipe-fonts.lst").c_str(), 0600), 0);
  fs::create_symlink("pipe", dir_ / "link");
  for (const char* builder : {"mapnik3", "mapserver"}) {
    for (const char* out : {"pipe", "link"}) {
      FifoReader reader(dir_ / "pipe");
      std::optional<FifoReader> fonts;
      // The fonts list is named after the path given: link-fonts.lst is a
      // regular file, pipe-fonts.lst another FIFO.
      if (std::string(builder) == "mapserver" && std::string(out) == "pipe") {
        fonts.emplace(dir_ / "pipe-fonts.lst");
      }
      Outcome r = run({"-mml", "p/project.mml", "-builder", builder, "-out", out});
      EXPECT_EQ(r.status, 0) << builder << " " << out << "\n" << r.err;
      EXPECT_THAT(reader.got(), HasSubstr("roads")) << builder << " " << out;
      if (fonts) {
        EXPECT_THAT(fonts->got(), StartsWith("NowhereSans ")) << out;
      }
      EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
      EXPECT_TRUE(fs::is_fifo(dir_ / "pipe-fonts.lst"));
    }
  }
  EXPECT_EQ(names(),
            (std::vector<std::string>{"link", "link-fonts.lst", "p", "pipe", "pipe-fonts.lst"}));

  fs::create_directories(dir_ / "styles");
  fs::create_symlink("styles/made.xml", dir_ / "dangling");
  Outcome r = run({"-mml", "p/project.mml", "-out", "dangling"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_THAT(slurp(dir_ / "styles" / "made.xml"), HasSubstr("roads"));
}

// Write failures are one log line and status 1, never a silent end by
// SIGPIPE or SIGXFSZ, and leave no temporary file and the old file whole.
TEST_F(QuorbelTest, WriteFailuresAreOneLogLineAndStatusOne) {
  writeBigStyle(dir_ / "big.mss");
  spit(dir_ / "style.xml", "old");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"standard output closed early",
       "{ $Q -mss big.mss; echo $? >status; } | head -c 1 >head.out",
       "error writing map to stdout: write stdout: broken pipe"},
      {"FIFO whose reader left",
       "head -c 1 pipe >head.out & $Q -mss big.mss -out pipe; echo $? >status",
       "error writing map: write pipe: broken pipe"},
      {"file size limit", "(ulimit -f 8; $Q -mss big.mss -out style.xml; echo $? >status)",
       "error writing map: write style.xml: file too large"},
  };
  for (const Case& c : cases) {
    Outcome r = shell(c.script);
    EXPECT_EQ(slurp(dir_ / "status"), "1\n") << c.what << "\n" << r.err;
    auto ls = lines(r.err);
    ASSERT_EQ(ls.size(), 1u) << c.what << "\n" << r.err;
    EXPECT_TRUE(std::regex_match(ls[0], kLogLine)) << ls[0];
    EXPECT_EQ(ls[0].substr(20), c.message) << c.what;
    fs::remove(dir_ / "status");
    fs::remove(dir_ / "head.out");
    EXPECT_EQ(names(), (std::vector<std::string>{"big.mss", "pipe", "style.xml"})) << c.what;
    EXPECT_EQ(slurp(dir_ / "style.xml"), "old");
  }
}

// The mapfile names its fonts list: when the mapfile cannot be written,
// the fonts list is not replaced either.
TEST_F(QuorbelTest, MapfileAndFontsListAreWrittenTogetherOrNeither) {
  writeProject(dir_);
  fs::create_directories(dir_ / "taken.map" / "child");
  spit(dir_ / "taken.map-fonts.lst", "old");
  Outcome r = run({"-mml", "p/project.mml", "-builder", "mapserver", "-out", "taken.map"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("error writing map: open taken.map: is a directory"));
  EXPECT_EQ(slurp(dir_ / "taken.map-fonts.lst"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"p", "taken.map", "taken.map-fonts.lst"}));

  r = run({"-mml", "p/project.mml", "-builder", "mapserver", "-out", "style.map"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(slurp(dir_ / "style.map"), HasSubstr("FONTSET 'style.map-fonts.lst'"));
  EXPECT_THAT(slurp(dir_ / "style.map-fonts.lst"), StartsWith("NowhereSans "));
}

// Inputs are read whole, so only regular files up to a stated size are
// read: a FIFO would hold the run until a writer came, and a device such as
// /dev/zero would never end.
TEST_F(QuorbelTest, InputsMustBeRegularFilesOfBoundedSize) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  spit(dir_ / "p.mml", R"({"Stylesheet": ["pipe"], "Layer": []})");
  spit(dir_ / "huge.mss", "");
  fs::resize_file(dir_ / "huge.mss", (size_t{64} << 20) + 1);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-mss", "pipe"}, "error building map: read pipe: not a regular file"},
      {{"-mml", "pipe"}, "error building map: read pipe: not a regular file"},
      {{"-mml", "p.mml"}, "error building map: read pipe: not a regular file"},
      {{"-config", "pipe"}, "read pipe: not a regular file"},
      {{"-mss", "huge.mss"}, "error building map: read huge.mss: larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    auto ls = lines(r.err);
    ASSERT_EQ(ls.size(), 1u) << r.err;
    EXPECT_EQ(ls[0].substr(20), c.message);
  }
}

// Memory running out is one log line and status 1, not an abort.
TEST_F(QuorbelTest, OutOfMemoryIsOneLogLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer does not run with a small address space";
#endif
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "#layer" + std::to_string(i) + " { line-width: 1; }\n";
  spit(dir_ / "a.mss", text);
  Outcome r = shell("(ulimit -v 50000; $Q -mss a.mss -out style.xml; echo $? >status)");
  EXPECT_EQ(slurp(dir_ / "status"), "1\n") << r.err;
  std::vector<std::string> ours;
  for (const auto& l : lines(r.err)) {
    // The allocator's own notice of the failure, beside ours.
    if (l.find("tcmalloc: allocation failed") == std::string::npos) ours.push_back(l);
  }
  ASSERT_EQ(ours.size(), 1u) << r.err;
  EXPECT_TRUE(std::regex_match(ours[0], kLogLine)) << ours[0];
  EXPECT_THAT(ours[0], ::testing::AnyOf(HasSubstr("out of memory"), HasSubstr("bad_alloc")));
  EXPECT_FALSE(fs::exists(dir_ / "style.xml"));
}

TEST_F(QuorbelTest, StyleSheetsInCommandLineOrder) {
  spit(dir_ / "a.mss", "#first { line-width: 1; }\n");
  spit(dir_ / "b.mss", "#second { line-width: 2; }\n");
  // The two names sort the same way as the files are given, and the position in the output shows
  // which rule was written first.
  Outcome r = run({"-mss", "a.mss", "-mss", "b.mss", "-dumprules"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto first = r.out.find("name=\"first\"");
  auto second = r.out.find("name=\"second\"");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The dump is one line per rule and goes to standard error, so the two rules give two lines and
  // the style on standard output stays whole.
  EXPECT_EQ(lines(r.err).size(), 2u) << r.err;
  EXPECT_THAT(r.err, StartsWith("Rule{\"first\""));
}

TEST_F(QuorbelTest, MissingFilesAreReportedAfterTheStyle) {
  writeProject(dir_);
  Outcome r = run({"-mml", "p/project.mml", "-builder", "mapnik3"});
  // Missing data files are reported but not fatal: the style is still written and the status is 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<Map"));
  auto ls = lines(r.err);
  ASSERT_EQ(ls.size(), 2u) << r.err;
  // The names come in alphabetical order and not in layer order, where roads.shp would be first.
  EXPECT_EQ(ls[0].substr(20), "File not found: places.sqlite");
  EXPECT_EQ(ls[1].substr(20), "File not found: roads.shp");
}

TEST_F(QuorbelTest, DirectoryOptionReplacesConfiguredList) {
  writeProject(dir_);
  // Empty files are enough, because the conversion has to find them and not read their data.
  spit(dir_ / "configured" / "places.sqlite", "");
  spit(dir_ / "given" / "places.sqlite", "");
  // The paths are absolute, so they do not depend on the directory that holds the configuration or
  // the project.
  spit(dir_ / "q.toml", "[datasources]\nsqlite_dirs = [\"" + (dir_ / "configured").string() +
                            "\"]\nshapefile_dirs = [\"" + dir_.string() + "\"]\n");
  spit(dir_ / "roads.shp", "");
  Outcome configured = run({"-mml", "p/project.mml", "-config", "q.toml"});
  EXPECT_EQ(configured.status, 0) << configured.err;
  EXPECT_THAT(configured.out, HasSubstr((dir_ / "configured" / "places.sqlite").string()));

  Outcome given =
      run({"-mml", "p/project.mml", "-config", "q.toml", "-sqlite-dir", (dir_ / "given").string()});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_THAT(given.out, HasSubstr((dir_ / "given" / "places.sqlite").string()));
  // The configured directory must be gone from the output, not just come second.
  EXPECT_THAT(given.out, Not(HasSubstr("configured")));
  // No complaint about roads.shp means that the shapefile list from the configuration still holds:
  // -sqlite-dir replaces its own list alone.
  EXPECT_EQ(given.err, "");
}

TEST_F(QuorbelTest, RelativePathsFollowTheOutputDirectory) {
  writeProject(dir_);
  spit(dir_ / "data" / "roads.shp", "");
  spit(dir_ / "data" / "places.sqlite", "");
  std::string data = (dir_ / "data").string();
  // The three runs share these arguments and differ only in -out, so a change in the paths comes
  // from the output directory.
  std::vector<std::string> common = {"-mml", "p/project.mml", "-shape-dir", data, "-sqlite-dir",
                                     data,   "-relpaths"};

  // To standard output the output directory is ".", a relative one, so found
  // files stay absolute.
  auto args = common;
  args.insert(args.end(), {"-out", "-"});
  Outcome out = run(args);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_THAT(out.out, HasSubstr(data + "/roads.shp"));

  // Into an absolute output directory they become relative to it.
  args = common;
  args.insert(args.end(), {"-out", (dir_ / "styles" / "style.xml").string()});
  // Made before the run, because the program does not create a missing output directory.
  fs::create_directories(dir_ / "styles");
  Outcome file = run(args);
  EXPECT_EQ(file.status, 0) << file.err;
  std::string xml = slurp(dir_ / "styles" / "style.xml");
  // From dir_/styles the way to dir_/data/roads.shp is one level up and then down into data.
  EXPECT_THAT(xml, HasSubstr("../data/roads.shp"));
  EXPECT_THAT(xml, HasSubstr("../data/places.sqlite"));

  // A relative output directory leaves them absolute.
  args = common;
  args.insert(args.end(), {"-out", "styles/rel.xml"});
  Outcome rel = run(args);
  EXPECT_EQ(rel.status, 0) << rel.err;
  EXPECT_THAT(slurp(dir_ / "styles" / "rel.xml"), HasSubstr(data + "/roads.shp"));
}

TEST_F(QuorbelTest, MapServerFontsAreLookedUpOnlyWhenWritingFiles) {
  writeProject(dir_);
  // With both data files in place, the font is the only thing left that can be missing.
  spit(dir_ / "data" / "roads.shp", "");
  spit(dir_ / "data" / "places.sqlite", "");
  std::string data = (dir_ / "data").string();
  Outcome toStdout = run(
      {"-mml", "p/project.mml", "-builder", "mapserver", "-shape-dir", data, "-sqlite-dir", data});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_THAT(toStdout.out, HasSubstr("MAP"));
  // The same project prints no complaint here, although its font does not exist: writing to
  // standard output does not look fonts up.
  EXPECT_EQ(toStdout.err, "");

  Outcome toFile = run({"-mml", "p/project.mml", "-builder", "mapserver", "-shape-dir", data,
                        "-sqlite-dir", data, "-out", "style.map"});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(fs::exists(dir_ / "style.map"));
  auto ls = lines(toFile.err);
  ASSERT_EQ(ls.size(), 1u) << toFile.err;
  // The font is reported without the space it has in the style sheet.
  EXPECT_THAT(ls[0], HasSubstr("File not found: NowhereSans"));
}

TEST_F(QuorbelTest, NoMapBlockOnlyForMapServer) {
  spit(dir_ / "a.mss", "#roads { line-width: 1; line-color: red; }\n");
  Outcome ms = run({"-mss", "a.mss", "-builder", "mapserver", "-ms-no-map-block"});
  EXPECT_EQ(ms.status, 0) << ms.err;
  // Without the block there is no line ending in MAP, while the layers are still written.
  EXPECT_THAT(ms.out, Not(HasSubstr("MAP\n")));
  EXPECT_THAT(ms.out, HasSubstr("LAYER"));
  // The Mapnik builders accept the option and ignore it, so the complete document appears.
  Outcome mapnik = run({"-mss", "a.mss", "-builder", "mapnik3", "-ms-no-map-block"});
  EXPECT_EQ(mapnik.status, 0) << mapnik.err;
  EXPECT_THAT(mapnik.out, HasSubstr("<Map"));
}

TEST_F(QuorbelTest, CpuProfileIsWritten) {
  spit(dir_ / "a.mss", "#roads { line-width: 1; }\n");
  Outcome r = run({"-mss", "a.mss", "-cpuprofile", "cpu.prof"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The contents are not compared, since profile samples differ from run to run.
  EXPECT_TRUE(fs::exists(dir_ / "cpu.prof"));
}

// The bundled example, as the README's first command converts it: every file
// it names is found, and MapServer draws the mapfile.
TEST_F(QuorbelTest, ExampleProjectConvertsAndDraws) {
  // Both tools must be on the path; command -v fails for one that is not, and the test is then
  // skipped.
  if (std::system("command -v ogr2ogr >/dev/null && command -v map2img >/dev/null") != 0) {
    GTEST_SKIP() << "ogr2ogr or map2img not installed";
  }
  // Works on a copy, because the shapefiles are written next to their sources and the source tree
  // must stay as it is.
  fs::copy(fs::path(QUORBEL_SOURCE_DIR) / "examples" / "town", dir_ / "town",
           fs::copy_options::recursive);
  for (const char* layer : {"water", "roads", "places"}) {
    std::string cmd =
        "ogr2ogr -f 'ESRI Shapefile' " +
        shellQuote((dir_ / "town" / "data" / (std::string(layer) + ".shp")).string()) + " " +
        shellQuote((dir_ / "town" / "data" / (std::string(layer) + ".geojson")).string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // MapServer opens only mapfiles whose names end in .map.
  for (auto [builder, out] :
       {std::pair{"mapnik3", "style.xml"}, std::pair{"mapserver", "style.map"}}) {
    Outcome r = run({"-config", "town/quorbel.toml", "-mml", "town/project.mml", "-builder",
                     builder, "-out", out});
    EXPECT_EQ(r.status, 0) << builder << "\n" << r.err;
    // An empty error stream is the real check here: a data file or font that was not found would
    // be logged with status 0.
    EXPECT_EQ(r.err, "") << builder;
  }
  // The font list stands next to the mapfile and takes its name from it, with -fonts.lst added.
  EXPECT_TRUE(fs::exists(dir_ / "style.map-fonts.lst"));
  // The extent is 5300 by 5050 map units on 300 by 285 pixels, about 17.7 units per pixel both
  // ways, so the picture keeps its proportions. The log is kept to explain a failure.
  std::string draw = "cd " + shellQuote(dir_.string()) +
                     " && map2img -m style.map -o town.png"
                     " -e 1490500 6889900 1495800 6894950 -s 300 285 >map2img.log 2>&1";
  EXPECT_EQ(std::system(draw.c_str()), 0) << slurp(dir_ / "map2img.log");
  // A rough lower bound that tells a drawn picture from an empty or stunted file.
  EXPECT_GT(fs::file_size(dir_ / "town.png"), 1000u);
}

// Every real-world project converts with every builder: missing data files
// are reported, not fatal. The projects that use constructs the style-sheet
// language does not define fail the build with their first such construct.
TEST_F(QuorbelTest, CorpusConvertsWithEveryBuilder) {
  fs::path corpus = QUORBEL_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::map<std::string, std::string> refused = {
      {"hot-hdm/project.mml", "unexpected value in filter '~'"},
      {"hot-hdm/hdm.mml", "unexpected value in filter '~'"},
      {"osm-carto-v5.9.0/project.mml", "unexpected value in filter 'true'"},
      {"osm-carto-v2.45.1/project.mml", "unknown function mix"},
      {"tilemill-open-streets-dc/project.mml",
       "unsupported operation {+ <nil>} for {c #7a3222} and {c #7f7f7f}"},
      // Not JSON: a comma before a closing brace.
      {"osm-bright/osm-bright.imposm.mml", "syntax error while parsing object key"},
  };
  int projects = 0;
  fs::create_directories(dir_ / "out");
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".mml") continue;
    ++projects;
    std::string name = fs::relative(entry.path(), corpus).string();
    auto failure = refused.find(name);
    for (const char* builder : {"mapnik2", "mapnik3", "mapserver"}) {
      Outcome r = run({"-mml", entry.path().string(), "-builder", builder, "-out",
                       (dir_ / "out" / (std::string("style.") + builder)).string()});
      if (failure != refused.end()) {
        EXPECT_EQ(r.status, 1) << name << " " << builder;
        EXPECT_THAT(r.err, HasSubstr("error building map: "));
        EXPECT_THAT(r.err, HasSubstr(failure->second)) << name << " " << builder;
        continue;
      }
      EXPECT_EQ(r.status, 0) << name << " " << builder << "\n" << r.err;
      // Only the report of missing files and the mapfile writer's notices of
      // layers it cannot type and of PostGIS queries without an SRID.
      for (const auto& l : lines(r.err)) {
        EXPECT_TRUE(std::regex_match(l, kLogLine)) << l;
        std::string message = l.substr(std::min<size_t>(20, l.size()));
        EXPECT_THAT(message, ::testing::AnyOf(StartsWith("File not found: "),
                                              StartsWith("unknown geometry type for layer "),
                                              HasSubstr(": its PostGIS query needs an SRID")))
            << name << " " << builder;
      }
    }
  }
  EXPECT_EQ(projects, 12);
}

}  // namespace
