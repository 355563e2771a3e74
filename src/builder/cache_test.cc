/*
 * Runs the build cache against real files below a private temporary root and checks which calls
 * build, what they leave on disk and what a watch reports. The environment makes that root and
 * points TMPDIR at it before the tests run; the fixture then lays out one small project per test.
 * Builds are counted through the locator factory, which the cache calls once per build, and
 * staleness is produced by moving file times with touch instead of sleeping. The Notify tests add
 * watch tasks on threads of their own, which must end before the fixture's files and counter go
 * away.
 */
#include "builder/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/path.h"
#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "config/lookup_locator.h"

namespace quorbel::builder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a lost update ever waits this long.
constexpr auto kLong = 10s;

// The cache's temporary directories go below a directory of the test's own,
// set before any task starts.
std::string tmpRoot;

class tmpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string and not a literal or a
    // path's own text.
    std::string tmpl = (fs::temp_directory_path() / "quorbel-cache-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    tmpRoot = tmpl;
    // The cache takes its temporary directories from TMPDIR, so this is what makes
    // entries(tmpRoot, ...) see exactly the directories of this process.
    ASSERT_EQ(setenv("TMPDIR", tmpRoot.c_str(), 1), 0);
  }
  void TearDown() override { fs::remove_all(tmpRoot); }
};
// googletest takes ownership of the environment and deletes it. The variable is there so that the
// registration runs during static initialisation, before main starts the tests.
const auto* const env = ::testing::AddGlobalTestEnvironment(new tmpEnvironment);

// A file that cannot be opened reads as an empty string, so callers compare with known text or
// search for a part of it.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets the modification time to now plus offset.
void touch(const std::string& path, std::chrono::seconds offset) {
  // The offset is relative to the moment of the call: -100s makes a file older than a style built
  // now, 100s makes it newer than one.
  auto t = std::chrono::system_clock::now() + offset;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts[2];
  // utimensat wants whole seconds and the rest apart: 1500000000 ns becomes 1 s and 500000000 ns.
  // Access and modification time get the same value.
  ts[0].tv_sec = ts[1].tv_sec = ns / 1000000000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1000000000;
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
  // recorded.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// The names in dir starting with prefix, sorted.
std::vector<std::string> entries(const std::string& dir, const std::string& prefix = "") {
  // With the error code a directory that cannot be opened gives an empty list instead of an
  // exception. The sort below is needed because directory order is unspecified and callers compare
  // whole lists.
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    // rfind from position 0 can match only at the start, so this is a prefix test; the default
    // empty prefix matches every name.
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the process wrote to its standard error while it lived.
class stderrCapture {
 public:
  // Swaps the descriptor itself, so output is caught whichever stream or library call writes it.
  // The flush comes first so that text buffered earlier still goes to the old target.
  stderrCapture() {
    // The name depends on the process alone, so a second capture truncates the file of the first;
    // captures must not overlap.
    path_ = base::Join({tmpRoot, "stderr-" + std::to_string(::getpid())});
    fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~stderrCapture() { restore(); }
  // Ends the capture before reading, so that buffered text is flushed into the file. What is
  // written to standard error afterwards is not part of the result.
  std::string text() {
    restore();
    return readFile(path_);
  }

 private:
  void restore() {
    // A negative saved_ means the descriptor was already put back. This lets the destructor follow
    // text() without restoring or closing twice.
    if (saved_ < 0) return;
    fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Lines of text holding needle.
int countLines(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    // Counts lines, not hits: a line holding needle twice adds one, and a last line without a
    // newline counts too.
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

// A writer whose files can be made to fail: the cache must hand the failure
// up and keep what it had.
class fakeWriter : public MapWriter {
 public:
  // Keeps a reference to the maker's flag, so a switch made after construction still takes effect;
  // the maker must outlive the writer.
  explicit fakeWriter(const std::atomic<bool>& fail) : fail_(fail) {}
  void AddLayer(mml::Layer, std::vector<mss::Rule>) override {}
  base::Status Write(std::ostream& out) override {
    out << "fake";
    return std::nullopt;
  }
  base::Status WriteFiles(const std::string& path) override {
    // Fails before the path is opened, so a file already there is untouched and a fresh temporary
    // directory stays empty.
    if (fail_) return base::Error("disk full");
    std::ofstream(path) << "fake";
    return std::nullopt;
  }

 private:
  const std::atomic<bool>& fail_;
};

// Hands its own fail flag to the writers it makes, so a test can let one build succeed and the
// next one fail with the same maker and thus the same cache entry. It must outlive the caches that
// use it.
class fakeMaker : public MapMaker {
 public:
  std::string FileSuffix() const override { return ".fake"; }
  std::unique_ptr<MapWriter> New(std::shared_ptr<config::Locator>) const override {
    return std::make_unique<fakeWriter>(fail);
  }
  std::string Type() const override { return "fake"; }
  std::atomic<bool> fail{false};
};

const MapMaker& mapnik3 = mapnik::Maker3;
const MapMaker& mapserver = mapserver::Maker;

// Gives each test its own project directory p with one layer and one style sheet, and an output
// directory beside it. The empty roads.shp is needed because a build checks that the layer's file
// exists. googletest makes a new fixture object per test, so builds_ starts at 0 each time.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = base::Join({tmpRoot, "work-XXXXXX"});
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    out_ = base::Join({dir_, "out"});
    fs::create_directory(out_);
    mml_ = write("p/project.mml", R"({"Stylesheet": ["style.mss"], "Layer": [
        {"id": "roads", "geometry": "linestring", "Datasource": {"file": "roads.shp"}}]})");
    mss_ = write("p/style.mss", "#roads { line-width: 2; line-color: #f00; }\n");
    write("p/roads.shp", "");
    // Everything the tests made so far is older than any style file.
    for (const auto& p : {mml_, mss_}) touch(p, -100s);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Temporary style directories lie directly below tmpRoot, outside dir_. Left behind, they
    // would show up in the listings of later tests that expect none or compare before and after.
    for (const auto& name : entries(tmpRoot, "quorbel-style")) {
      fs::remove_all(base::Join({tmpRoot, name}));
    }
  }

  // Creates missing parent directories and replaces earlier content. The file's time becomes now,
  // so rewriting a source also makes it newer than a style built before.
  std::string write(const std::string& name, const std::string& text) {
    std::string p = base::Join({dir_, name});
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << text;
    return p;
  }

  // The factory counts builds, failed ones included, because the locator is asked for before the
  // outcome is known. It captures this, so a watch task still using the cache must have ended
  // before the fixture is destroyed.
  Cache newCache() {
    return Cache([this] {
      ++builds_;
      return std::make_shared<config::LookupLocator>();
    });
  }

  std::string dir_, out_, mml_, mss_;
  // Atomic because watch tasks and concurrent callers build on other threads. Tests that loop over
  // cases compare with a value taken beforehand, as the count runs on through the whole test.
  std::atomic<int> builds_{0};
};

// FNV-1 (not FNV-1a) over the parts as one run of bytes.
TEST(StyleHashTest, OneRunOfBytesWithoutSeparators) {
  // The empty input yields the FNV start value. For "a" that value times the prime 0x01000193,
  // modulo 2^32, is 0x050c5d1f, and xor with 0x61 gives 0x050c5d7e. FNV-1a would xor first and
  // give another number.
  struct {
    std::string kind, mml;
    std::vector<std::string> mss;
    uint32_t want;
  } cases[] = {
      {"", "", {}, 2166136261u},       {"a", "", {}, 0x050c5d7eu},
      {"", "", {"a"}, 0x050c5d7eu},    {"foobar", "", {}, 0x31f0b262u},
      {"foo", "bar", {}, 0x31f0b262u}, {"f", "oo", {"b", "", "ar"}, 0x31f0b262u},
  };
  // Since nothing separates the parts, "foo" with "bar" and "f", "oo", "b", "", "ar" hash like
  // "foobar". The expected values pin that rule.
  for (const auto& c : cases) {
    EXPECT_EQ(styleHash(c.kind, c.mml, c.mss), c.want) << c.kind << "|" << c.mml;
  }
  // The order of the style sheets is part of the key, so the same sheets listed differently make a
  // different entry; so does another writer kind.
  EXPECT_NE(styleHash("mapnik", "p.mml", {"a.mss", "b.mss"}),
            styleHash("mapnik", "p.mml", {"b.mss", "a.mss"}));
  EXPECT_NE(styleHash("mapnik", "p.mml", {}), styleHash("mapserver", "p.mml", {}));
}

TEST_F(CacheTest, FileNames) {
  struct {
    const MapMaker& maker;
    std::string suffix;
    bool giveList;
  } cases[] = {
      {mapnik3, ".xml", true},
      {mapnik3, ".xml", false},
      {mapserver, ".map", true},
      {mapserver, ".map", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix + (c.giveList ? " with list" : " without list"));
    std::vector<std::string> given;
    if (c.giveList) given = {mss_};
    {
      // One cache per mode: the first writes into the given directory, the second, below, is never
      // given one and falls back to temporary directories.
      Cache cache = newCache();
      cache.SetDestination(out_);
      auto file = cache.StyleFile(c.maker, mml_, given);
      ASSERT_TRUE(file) << file.error().text();
      // Named after the entry's list: the project's own when none was given.
      std::string key = std::to_string(styleHash(c.maker.Type(), mml_, {mss_}));
      EXPECT_EQ(*file, out_ + "/quorbel-style-" + key + c.suffix);
      EXPECT_TRUE(fs::is_regular_file(*file));
    }
    {
      Cache cache = newCache();
      auto file = cache.StyleFile(c.maker, mml_, given);
      ASSERT_TRUE(file) << file.error().text();
      // Without an output directory the file name is fixed and the directory around it carries the
      // uniqueness; with one, the hash in the file name does.
      EXPECT_EQ(base::Base(*file), "style" + c.suffix);
      std::string holder = base::Dir(*file);
      EXPECT_EQ(base::Dir(holder), tmpRoot);
      EXPECT_EQ(base::Base(holder).rfind("quorbel-style", 0), 0u) << holder;
      EXPECT_TRUE(fs::is_regular_file(*file));
    }
  }
}

TEST_F(CacheTest, UnchangedInputsBuildOnce) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  stderrCapture err;
  auto first = cache.StyleFile(mapnik3, mml_, {});
  auto second = cache.StyleFile(mapnik3, mml_, {});
  // Taken before the first assertion, so the captured text covers the two StyleFile calls and
  // nothing else.
  std::string log = err.text();
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(builds_, 1);
  EXPECT_EQ(countLines(log, "rebuild style "), 1) << log;
  // Although no list was given, the log names the project's own sheet in resolved form.
  EXPECT_EQ(countLines(log, " rebuild style " + mml_ + " as " + *first + " with [" + mss_ + "]"), 1)
      << log;
  EXPECT_NE(readFile(*first).find("<Map"), std::string::npos);
}

TEST_F(CacheTest, RebuildsOnlyWhenTheProjectOrAStyleSheetIsNewer) {
  std::string unrelated = write("p/unused.mss", "#x { line-width: 1; }\n");
  struct {
    const char* name;
    std::string touched;
    bool rebuilds;
  } cases[] = {
      {"style sheet", mss_, true},
      {"project", mml_, true},
      {"a style sheet the entry does not name", unrelated, false},
      {"the layer's data", base::Join({dir_, "p/roads.shp"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool giveList : {false, true}) {
      // A new cache knows no entry, so its first call builds even though the round before left a
      // file in out_. The count is therefore read after that call, and only the second call is
      // judged.
      Cache cache = newCache();
      cache.SetDestination(out_);
      std::vector<std::string> given;
      if (giveList) given = {mss_};
      ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, given));
      int before = builds_;
      // The time lies ahead of the style file, which was written a moment ago, so the outcome does
      // not depend on how finely the file system keeps time.
      touch(c.touched, 100s);
      ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, given));
      EXPECT_EQ(builds_ - before, c.rebuilds ? 1 : 0) << "list given: " << giveList;
      // Puts the file back before all builds; otherwise it would make the later cases rebuild as
      // well.
      touch(c.touched, -100s);
    }
  }
}

// File times tick coarser than a build, so a style sheet saved just after a
// build may carry the style's own time; it must not be taken for old.
TEST_F(CacheTest, StyleSheetWithTheStylesOwnTimeRebuilds) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto first = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // Copies the style's exact time, nanoseconds included, onto the sheet. isNewer takes a time
  // equal to the style's as newer, which the next call must show by building.
  timespec ts[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, mss_.c_str(), ts, 0), 0);
  const int before = builds_;
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  EXPECT_EQ(builds_ - before, 1);
  // Once the style is newer than every source it stays.
  touch(mss_, -100s);
  // The sheet had to be moved back first: the rebuilt file may fall into the same clock tick as
  // the copied time and would then count as stale again.
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  EXPECT_EQ(builds_ - before, 1);
}

TEST_F(CacheTest, GivenListAndProjectListAreTwoEntriesWithOneFileName) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto implicit = cache.StyleFile(mapnik3, mml_, {});
  auto spelled = cache.StyleFile(mapnik3, mml_, {mss_});
  ASSERT_TRUE(implicit);
  ASSERT_TRUE(spelled);
  // The key is hashed from the list as given, so {} and {mss_} are separate entries and each
  // builds. The file name comes from the resolved list, which is the same for both, so the second
  // build replaces the first one's file.
  EXPECT_EQ(builds_, 2);
  EXPECT_EQ(*implicit, *spelled);
  EXPECT_EQ(entries(out_), std::vector<std::string>{base::Base(*implicit)});
}

TEST_F(CacheTest, MissingFilesFailTheBuildAndWriteNothing) {
  // Leaves two gaps, the data of roads and the symbol of parks. The data of parks does exist and
  // so must not appear in the error.
  write("p/project.mml", R"({"Stylesheet": ["style.mss"], "Layer": [
      {"id": "roads", "geometry": "linestring", "Datasource": {"file": "nowhere/roads.shp"}},
      {"id": "parks", "geometry": "point", "Datasource": {"file": "roads.shp"}}]})");
  write("p/style.mss",
        "#roads { line-width: 1; }\n#parks { point-file: url(symbols/park.svg); }\n");
  for (bool withDest : {true, false}) {
    SCOPED_TRACE(withDest ? "output directory" : "temporary directory");
    Cache cache = newCache();
    if (withDest) cache.SetDestination(out_);
    int before = builds_;
    // The second call shows that the failure was not remembered: it builds again and gives the
    // same error.
    for (int call = 0; call < 2; ++call) {
      auto file = cache.StyleFile(mapnik3, mml_, {});
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().kind(), base::ErrorKind::kFilesMissing);
      // One error collects data files and symbols together, named as the project and the style
      // sheet write them rather than as resolved paths.
      EXPECT_EQ(file.error().text(), "missing files: [nowhere/roads.shp symbols/park.svg]");
    }
    EXPECT_EQ(builds_ - before, 2) << "a failed build stores no entry";
    EXPECT_TRUE(entries(out_).empty());
    EXPECT_TRUE(entries(tmpRoot, "quorbel-style").empty());
  }
}

TEST_F(CacheTest, AFailedRebuildKeepsThePreviousFile) {
  // The three cases break a rebuild at different points: parsing the sheet, opening it, and
  // reading the project. The error kind tells which one was reached.
  struct {
    const char* name;
    std::function<void(const std::string& mss)> breakIt;
    base::ErrorKind kind;
  } cases[] = {
      {"syntax error", [](const std::string& mss) { std::ofstream(mss) << "#roads { line-width"; },
       base::ErrorKind::kParse},
      {"style sheet removed", [](const std::string& mss) { fs::remove(mss); },
       base::ErrorKind::kOS},
      {"project unreadable JSON",
       [this](const std::string&) { std::ofstream(mml_) << "{\"Layer\": ["; },
       base::ErrorKind::kText},
  };
  const std::string good = readFile(mss_);
  const std::string goodProject = readFile(mml_);
  for (const auto& c : cases) {
    for (bool withDest : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withDest ? ", output directory" : ", temporary"));
      Cache cache = newCache();
      if (withDest) cache.SetDestination(out_);
      auto file = cache.StyleFile(mapnik3, mml_, {mss_});
      ASSERT_TRUE(file) << file.error().text();
      const std::string built = readFile(*file);
      // Taken after the good build, so in temporary mode it holds that build's directory; the
      // failed rebuild must neither add one nor remove this one.
      const auto dirsBefore = entries(tmpRoot, "quorbel-style");

      c.breakIt(mss_);
      // The second case has deleted the sheet, and touch would fail on a missing path. A sheet
      // whose status cannot be read counts as newer, so the rebuild is still attempted.
      if (fs::exists(mss_)) touch(mss_, 100s);
      touch(mml_, 100s);
      auto again = cache.StyleFile(mapnik3, mml_, {mss_});
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().kind(), c.kind) << again.error().text();
      EXPECT_EQ(readFile(*file), built);
      EXPECT_EQ(entries(tmpRoot, "quorbel-style"), dirsBefore);

      // Repairs both sources whichever was broken. The sheet's time ahead of the style file makes
      // the next call build and not answer the old file.
      std::ofstream(mss_) << good;
      std::ofstream(mml_) << goodProject;
      touch(mss_, 200s);
      auto repaired = cache.StyleFile(mapnik3, mml_, {mss_});
      ASSERT_TRUE(repaired) << repaired.error().text();
      // In temporary mode each rebuild gets a new directory, so the path may differ; in an output
      // directory it stays the same.
      if (withDest) {
        EXPECT_EQ(*repaired, *file);
      }
      touch(mss_, -100s);
      touch(mml_, -100s);
    }
  }
}

TEST_F(CacheTest, AFailedWriteIsHandedUpAndLeavesNoDirectory) {
  fakeMaker maker;
  for (bool withDest : {true, false}) {
    SCOPED_TRACE(withDest ? "output directory" : "temporary directory");
    Cache cache = newCache();
    if (withDest) cache.SetDestination(out_);
    auto file = cache.StyleFile(maker, mml_, {});
    ASSERT_TRUE(file) << file.error().text();
    // Listed after the first success, so in temporary mode the entry's own directory is included
    // and must survive the failed rebuild.
    const auto dirs = entries(tmpRoot, "quorbel-style");

    maker.fail = true;
    touch(mss_, 100s);
    auto failed = cache.StyleFile(maker, mml_, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "disk full");
    EXPECT_EQ(entries(tmpRoot, "quorbel-style"), dirs) << "the new directory is removed";
    EXPECT_EQ(readFile(*file), "fake");

    maker.fail = false;
    // The sheet's time is still 100 seconds ahead, so this call tries the build again without
    // another touch.
    auto repaired = cache.StyleFile(maker, mml_, {});
    ASSERT_TRUE(repaired);
    touch(mss_, -100s);
  }
}

TEST_F(CacheTest, ARemovedStyleFileIsBuiltAgain) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto file = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(file);
  // The sources are unchanged and older, so it is only the missing style file that can make the
  // next call build.
  fs::remove(*file);
  auto again = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *file);
  EXPECT_TRUE(fs::exists(*file));
  EXPECT_EQ(builds_, 2);
  // Once it is back, it is fresh again.
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  EXPECT_EQ(builds_, 2);
}

TEST_F(CacheTest, ARemovedTemporaryStyleDirectoryIsBuiltAgain) {
  Cache cache = newCache();
  auto file = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(file);
  // Takes the directory along with the file, so the rebuild cannot simply write to the old path.
  fs::remove_all(fs::path(*file).parent_path());
  auto again = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(fs::exists(*again));
  EXPECT_EQ(builds_, 2);
  // The entry must have moved on to the second build's directory, or ClearAll would look for the
  // one deleted above and leave this file.
  cache.ClearAll();
  EXPECT_FALSE(fs::exists(*again));
}

// Fonts are located only while the mapfile is written, after the missing
// files were checked: a font found nowhere fails nothing.
TEST_F(CacheTest, MapServerStyleWithAFontFoundNowhereBuilds) {
  write("p/style.mss",
        "#roads { line-width: 1; text-name: [name]; text-size: 10;\n"
        "  text-face-name: \"Nowhere Sans Book\"; }\n");
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto file = cache.StyleFile(mapserver, mml_, {});
  ASSERT_TRUE(file) << file.error().text();
  std::string fonts = readFile(*file + "-fonts.lst");
  // The list entry for a font that was not found is made from the face name: the blanks are
  // dropped, .ttf is appended and the result is placed in the output directory.
  EXPECT_NE(fonts.find(" " + out_ + "/NowhereSansBook.ttf\n"), std::string::npos)
      << fonts << readFile(*file);
}

TEST_F(CacheTest, ClearAllRemovesEveryStyleFileOfTheDirectoryAndForgetsEntries) {
  // Files that no entry of this cache knows, as an earlier process would leave them. ClearAll goes
  // by the name prefix in the directory and must take them too, the font list included.
  const std::string earlier = write("out/quorbel-style-1.xml", "old run");
  const std::string earlierFonts = write("out/quorbel-style-1.map-fonts.lst", "old run");
  const std::string kept = write("out/keep.xml", "not ours");
  touch(earlier, -3600s);
  Cache cache = newCache();
  cache.SetDestination(out_);
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  ASSERT_TRUE(cache.StyleFile(mapserver, mml_, {}));
  // Two planted files plus one .xml and one .map. The sheet draws no text, so the MapServer build
  // adds no font list.
  ASSERT_EQ(entries(out_, "quorbel-style-").size(), 4u);
  // Their times must lie before "now" for ClearAll to take them.
  for (const auto& name : entries(out_, "quorbel-style-")) {
    touch(base::Join({out_, name}), -1s);
  }

  cache.ClearAll();
  EXPECT_TRUE(entries(out_, "quorbel-style-").empty());
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(builds_, 2);
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  EXPECT_EQ(builds_, 3) << "the entries were forgotten";
}

TEST_F(CacheTest, ClearTillKeepsNewerFilesButForgetsAllEntries) {
  const std::string old = write("out/quorbel-style-7.xml", "old");
  touch(old, -3600s);
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto file = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(file);
  // The cut-off is 60 seconds ago: the planted file, an hour old, goes, and the style just built
  // stays.
  cache.ClearTill(std::chrono::system_clock::now() - 60s);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(*file));
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  // The kept file is newer than its sources, yet it is built again, because a new call finds no
  // entry that refers to it.
  EXPECT_EQ(builds_, 2);
}

TEST_F(CacheTest, ClearAllInTemporaryModeRemovesEachEntrysCurrentDirectory) {
  Cache cache = newCache();
  auto first = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(first);
  // Forces a rebuild, after which the entry names the second directory and no longer the first.
  touch(mss_, 100s);
  auto second = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(second);
  ASSERT_NE(base::Dir(*first), base::Dir(*second)) << "each rebuild has its own directory";
  auto other = cache.StyleFile(mapserver, mml_, {});
  ASSERT_TRUE(other);
  // All three are made old enough to be removed, so the survival of the first is due to the entry
  // no longer naming it and not to its age.
  for (const auto& f : {*first, *second, *other}) touch(f, -1s);

  cache.ClearAll();
  EXPECT_FALSE(fs::exists(base::Dir(*second)));
  EXPECT_FALSE(fs::exists(base::Dir(*other)));
  // The directory of a build an entry no longer names stays.
  EXPECT_TRUE(fs::exists(*first));
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  // Two builds for the first entry, one for the MapServer entry and one after the clearing make
  // four.
  EXPECT_EQ(builds_, 4);
}

TEST_F(CacheTest, ClearAllTakesTheOutputDirectoryNameLiterally) {
  // A name with pattern characters names only itself: a sibling that the
  // pattern would match keeps its files.
  const std::string starred = base::Join({dir_, "o*"});
  // As a pattern, "o*" would match the directory "other" and this file would be deleted along with
  // the intended one.
  const std::string sibling = write("other/quorbel-style-9.xml", "other");
  write("o*/quorbel-style-8.xml", "mine");
  // The bracket is never closed, so read as a pattern this name would be malformed and match
  // nothing.
  const std::string bracket = base::Join({dir_, "b[ad"});
  write("b[ad/quorbel-style-5.xml", "mine");
  for (const auto& f :
       {sibling, starred + "/quorbel-style-8.xml", bracket + "/quorbel-style-5.xml"}) {
    touch(f, -60s);
  }
  for (const auto& d : {starred, bracket}) {
    Cache cache = newCache();
    cache.SetDestination(d);
    // The cache has built nothing here, so the removal rests on the output directory alone and not
    // on known entries.
    cache.ClearAll();
    EXPECT_TRUE(entries(d, "quorbel-style-").empty()) << d;
  }
  EXPECT_TRUE(fs::exists(sibling));
}

TEST_F(CacheTest, AnUnreadableOutputDirectoryLogsAndKeepsTheEntries) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  auto file = cache.StyleFile(mapnik3, mml_, {});
  ASSERT_TRUE(file);
  // Opening a plain file as a directory fails for every user, whereas one closed by permissions
  // would still open for root.
  const std::string notDir = write("plain-file", "");
  cache.SetDestination(notDir);
  stderrCapture err;
  cache.ClearAll();
  std::string log = err.text();
  EXPECT_EQ(countLines(log, " cleanup error:  open " + notDir + ": not a directory"), 1) << log;
  EXPECT_TRUE(fs::exists(*file));
  // The destination now points elsewhere, but the entry still names the file in out_ and is
  // answered from there without a build.
  ASSERT_TRUE(cache.StyleFile(mapnik3, mml_, {}));
  EXPECT_EQ(builds_, 1) << "the entry is still known";
}

TEST_F(CacheTest, ConcurrentCallersShareOneBuild) {
  Cache cache = newCache();
  cache.SetDestination(out_);
  constexpr int kCallers = 8;
  std::vector<std::string> paths(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    // i is copied because the loop changes it while threads run. Each thread writes its own
    // element of a vector sized beforehand, so the results need no lock.
    callers.emplace_back([&, i] {
      auto f = cache.StyleFile(mapnik3, mml_, {});
      paths[i] = f ? *f : f.error().text();
    });
  }
  for (auto& t : callers) t.join();
  // The lock covers check and build together: the first caller in builds, and the other seven then
  // find a fresh entry.
  EXPECT_EQ(builds_, 1);
  for (const auto& p : paths) EXPECT_EQ(p, paths[0]);
}

// Notify.

// The inotify instances of this process: one per live watcher.
int inotifyInstances() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string() == "anon_inode:inotify") ++n;
  }
  return n;
}

// Adds to the fixture a list of running watches and ends them before the base class removes the
// project, since the tasks still use those files and builds_.
class NotifyTest : public CacheTest {
 protected:
  void TearDown() override {
    // Every watch of a test ends with its test.
    for (auto& [stop, done] : watches_) {
      // Some tests have closed their signal already, so it may be closed here a second time.
      stop->Close();
      EXPECT_TRUE(done->WaitFor(kLong)) << "a watch task did not end";
    }
    CacheTest::TearDown();
  }

  // Registers the watch for TearDown at once, so a test that leaves early through a failed ASSERT
  // still has its task ended.
  Watch notify(Cache& cache, const std::vector<std::string>& mss) {
    auto stop = std::make_shared<Signal>();
    Watch w = cache.Notify(mapnik3, mml_, mss, stop);
    watches_.emplace_back(stop, w.Done);
    return w;
  }

  // Updates up to the first that pred accepts; fails the test when none came.
  static std::optional<Update> until(Watch& w, const std::function<bool(const Update&)>& pred) {
    auto deadline = std::chrono::steady_clock::now() + kLong;
    while (std::chrono::steady_clock::now() < deadline) {
      auto u = w.Updates->RecvFor(100ms);
      if (u && pred(*u)) return u;
    }
    ADD_FAILURE() << "the awaited update did not come";
    return std::nullopt;
  }

  std::vector<std::pair<std::shared_ptr<Signal>, std::shared_ptr<Signal>>> watches_;
};

TEST_F(NotifyTest, FirstUpdateAtOnceThenOneAfterSavingTheProject) {
  // The watcher names files in their cleaned form; a project path given
  // otherwise still recognises its own changes.
  for (const std::string& project : {mml_, dir_ + "//p/./project.mml"}) {
    SCOPED_TRACE(project);
    Cache cache = newCache();
    cache.SetDestination(out_);
    const int before = builds_;
    auto stop = std::make_shared<Signal>();
    Watch w = cache.Notify(mapnik3, project, {}, stop);
    // Registered by hand because notify() watches mml_ as spelled, while this loop varies the
    // spelling.
    watches_.emplace_back(stop, w.Done);
    auto first = w.Updates->RecvFor(kLong);
    ASSERT_TRUE(first) << "no update without a change";
    ASSERT_FALSE(first->Err) << first->Err->text();
    EXPECT_FALSE(first->UpdatedMML);
    EXPECT_EQ(builds_ - before, 1) << "the first update builds the style";

    std::string text = readFile(mml_);
    std::ofstream(mml_) << text;
    touch(mml_, 100s);
    // The write and the new time may come as separate events; the pass after
    // the new time rebuilds.
    auto saved = until(w, [&](const Update& u) { return u.UpdatedMML && u.Time > first->Time; });
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->Err);
    EXPECT_TRUE(w.Errors->TryRecv() == std::nullopt);
    touch(mml_, -100s);
  }
}

TEST_F(NotifyTest, SavingAStyleSheetRebuilds) {
  for (bool giveList : {false, true}) {
    SCOPED_TRACE(giveList ? "list given" : "project's list");
    Cache cache = newCache();
    Watch w = notify(cache, giveList ? std::vector<std::string>{mss_} : std::vector<std::string>{});
    auto first = w.Updates->RecvFor(kLong);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->Err) << first->Err->text();
    std::ofstream(mss_, std::ios::app) << "#roads { line-opacity: 0.5; }\n";
    touch(mss_, 100s);
    // Passes that ran before the new time was set may still carry the old build time, so they are
    // skipped.
    auto rebuilt = until(w, [&](const Update& u) { return !u.Err && u.Time > first->Time; });
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->UpdatedMML);
    touch(mss_, -100s);
  }
}

// An editor that saves by writing a new file and renaming it over the old
// one: the watch follows the new file.
TEST_F(NotifyTest, AReplacedStyleSheetIsWatchedAgain) {
  Cache cache = newCache();
  Watch w = notify(cache, {mss_});
  auto first = w.Updates->RecvFor(kLong);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->Err) << first->Err->text();

  const std::string next = write("p/.style.mss.swp", "#roads { line-width: 3; }\n");
  touch(next, 100s);
  // inotify watches the file, not its name: after the rename the old watch belongs to the replaced
  // file, and the path has to be watched anew.
  ASSERT_EQ(::rename(next.c_str(), mss_.c_str()), 0);
  // Events come in order: once the project's comes through, every pass of
  // the old file's events is done.
  ASSERT_EQ(::chmod(mml_.c_str(), 0644), 0);
  ASSERT_TRUE(until(w, [&](const Update& u) { return u.UpdatedMML; }));

  // Only the replacement's own events can report this error.
  std::ofstream(mss_, std::ios::app) << "#roads { line-width";
  touch(mss_, 200s);
  auto broken = until(w, [](const Update& u) { return u.Err.has_value(); });
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->Err->kind(), base::ErrorKind::kParse);
  EXPECT_EQ(broken->Err->filename(), mss_);
}

// Without a given list, a project that starts naming another style sheet
// gets that sheet watched too.
TEST_F(NotifyTest, StyleSheetsAddedToTheProjectAreWatched) {
  const std::string extra = write("p/extra.mss", "#roads { line-cap: round; }\n");
  Cache cache = newCache();
  Watch w = notify(cache, {});
  auto first = w.Updates->RecvFor(kLong);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->Err) << first->Err->text();

  std::ofstream(mml_) << R"({"Stylesheet": ["style.mss", "extra.mss"], "Layer": [
      {"id": "roads", "geometry": "linestring", "Datasource": {"file": "roads.shp"}}]})";
  touch(mml_, 100s);
  // Events come in order: once the other sheet's comes through, every pass
  // of the project's events is done.
  ASSERT_EQ(::chmod(mss_.c_str(), 0644), 0);
  // The marker is on the style sheet this time, so the awaited update is one without UpdatedMML;
  // the project's own updates are passed over.
  ASSERT_TRUE(until(w, [](const Update& u) { return !u.Err && !u.UpdatedMML; }));

  std::ofstream(extra, std::ios::app) << "#roads { line-width";
  touch(extra, 200s);
  auto broken = until(w, [](const Update& u) { return u.Err.has_value(); });
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->Err->kind(), base::ErrorKind::kParse) << broken->Err->text();
  // The earlier passes are done, so only an event of the added sheet could lead to this error,
  // which shows that it is being watched.
  EXPECT_EQ(broken->Err->filename(), extra);
}

TEST_F(NotifyTest, APathThatCannotBeWatchedGivesOneUpdateAndNoTask) {
  const std::string gone = base::Join({dir_, "p/gone.mss"});
  struct {
    const char* name;
    std::string mml;
    std::vector<std::string> mss;
    std::string missing;
  } cases[] = {
      {"project", base::Join({dir_, "nowhere.mml"}), {}, base::Join({dir_, "nowhere.mml"})},
      {"given style sheet", mml_, {mss_, gone}, gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the call, so that the watcher opened and closed inside Notify shows as no
    // difference.
    const int instances = inotifyInstances();
    Cache cache = newCache();
    auto stop = std::make_shared<Signal>();
    Watch w = cache.Notify(mapnik3, c.mml, c.mss, stop);
    EXPECT_TRUE(w.Done->WaitFor(0ms)) << "no task was started";
    // No waiting is needed: without a task, the update has to be in the queue when Notify returns.
    // In the second case mss_ could be watched and the error still names the sheet that could not.
    auto u = w.Updates->TryRecv();
    ASSERT_TRUE(u);
    ASSERT_TRUE(u->Err);
    EXPECT_EQ(u->Err->text(), "watch " + c.missing + ": no such file or directory");
    EXPECT_FALSE(w.Updates->TryRecv());
    EXPECT_FALSE(w.Errors->TryRecv());
    EXPECT_EQ(inotifyInstances(), instances) << "the watcher was closed";
    stop->Close();  // nobody reads it; still returns
    EXPECT_EQ(builds_, 0);
  }
}

TEST_F(NotifyTest, StopEndsAWatchBlockedOnAFullQueue) {
  const int instances = inotifyInstances();
  Cache cache = newCache();
  auto stop = std::make_shared<Signal>();
  Watch w = cache.Notify(mapnik3, mml_, {}, stop);
  // The watcher exists as soon as Notify returns, before the task has handed over anything.
  EXPECT_EQ(inotifyInstances(), instances + 1);
  // Wait for the first update to fill the queue, then change the project
  // so that the task has a second one to hand over and nobody takes it.
  auto deadline = std::chrono::steady_clock::now() + kLong;
  // The queue holds one item, so a refused probe means the first update is in it. A probe that was
  // accepted is taken out again at once to leave the place free for the task.
  while (true) {
    Update probe;
    if (!w.Updates->TrySend(probe)) break;
    ASSERT_TRUE(w.Updates->TryRecv());
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no first update";
    std::this_thread::sleep_for(1ms);
  }
  // Appended blanks keep both files valid, so the passes they cause yield ordinary updates and not
  // errors.
  std::ofstream(mml_, std::ios::app) << " ";
  std::ofstream(mss_, std::ios::app) << " ";
  std::this_thread::sleep_for(50ms);  // lets the pass reach its hand-over
  EXPECT_FALSE(w.Done->Closed());

  stop->Close();
  ASSERT_TRUE(w.Done->WaitFor(kLong)) << "the watch task did not end";
  EXPECT_EQ(inotifyInstances(), instances) << "the watcher was not closed";
  // Exactly one item is left: the first update. The one the task was trying to hand over when stop
  // closed was dropped.
  EXPECT_TRUE(w.Updates->TryRecv()) << "the first update stays queued";
  EXPECT_FALSE(w.Updates->TryRecv());
}

TEST_F(NotifyTest, WatchesOfOneProjectAreIndependent) {
  Cache cache = newCache();
  Watch a = notify(cache, {});
  Watch b = notify(cache, {});
  ASSERT_TRUE(a.Updates->RecvFor(kLong));
  ASSERT_TRUE(b.Updates->RecvFor(kLong));
  // Both watches use the same key, so whichever comes second finds the style fresh.
  EXPECT_EQ(builds_, 1) << "both watches share the cache entry";
  // Watches are registered in the order of the notify calls, so index 0 is a's signal; b must go
  // on reporting after a has ended.
  watches_[0].first->Close();
  ASSERT_TRUE(a.Done->WaitFor(kLong));

  std::ofstream(mml_, std::ios::app) << " ";
  touch(mml_, 100s);
  EXPECT_TRUE(until(b, [](const Update& u) { return u.UpdatedMML && !u.Err; }));
}

}  // namespace
}  // namespace quorbel::builder
