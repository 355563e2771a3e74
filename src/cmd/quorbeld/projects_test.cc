/*
 * Builds small trees of project files and style sheets in temporary directories and checks what
 * the listing makes of them. Most of the directory tests go through findProjects, which collects
 * the files, walks their directories with findMSS, dates them with lastModTime and parses them.
 * The remaining tests call the walk, the time lookup, the ordering, the JSON writer and the time
 * formatter directly, partly with hand-made values. Standard error is captured only around the
 * listing call, so log checks see nothing but its output.
 */
#include "cmd/quorbeld/projects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cmd/quorbeld/test_support.h"

namespace quorbel::quorbeld {
namespace {

using testsupport::TempDir;
using testsupport::Touch;
using testsupport::WriteText;

TEST(FindProjectsTest, EmptyDirectoryListsNothing) {
  TempDir dir;
  auto p = findProjects(dir.path());
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE(p->empty());
  // The list starts out as a JSON array, so no projects gives [] and not null.
  EXPECT_EQ(projectsJSON(*p), "{\"projects\":[]}\n");
}

// The failed directory read is swallowed both for the top level and for the search one level down,
// so the result is an empty success and not an error.
TEST(FindProjectsTest, MissingDirectoryListsNothing) {
  TempDir dir;
  auto p = findProjects(dir.path() + "/absent");
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE(p->empty());
}

TEST(FindProjectsTest, TwoLevelsWithTheirStyleSheets) {
  TempDir dir;
  WriteText(dir.path() + "/top.mml", R"({"Name": "Top", "Stylesheet": ["a.mss"]})");
  WriteText(dir.path() + "/a.mss", "");
  WriteText(dir.path() + "/sub/p.mml", R"({"Name": "P"})");
  WriteText(dir.path() + "/sub/style.mss", "");
  WriteText(dir.path() + "/sub/deep/more.mss", "");
  // The suffix comparison is case-sensitive, so this sheet must be missing from both lists below.
  WriteText(dir.path() + "/sub/notes.MSS", "");
  WriteText(dir.path() + "/other/x.txt", "");
  // Three levels down is not a project of the listing.
  WriteText(dir.path() + "/sub/deep/too-deep.mml", "not json");

  auto found = findProjects(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 2u);

  const project& top = (*found)[0];
  EXPECT_EQ(top.Name, "Top");
  EXPECT_EQ(top.Base, ".");
  EXPECT_EQ(top.MML, "top.mml");
  // The last four characters of the project file name are cut before the new ending is added:
  // "top.mml" becomes "top", then "top.qbp".
  EXPECT_EQ(top.QBP, "top.qbp");
  // A top-level project sees every style sheet below the styles directory.
  EXPECT_EQ(top.AvailableMSS,
            (std::vector<std::string>{"a.mss", "sub/deep/more.mss", "sub/style.mss"}));
  EXPECT_EQ(top.SelectedMSS, std::vector<std::string>{"a.mss"});

  const project& sub = (*found)[1];
  EXPECT_EQ(sub.Name, "P");
  EXPECT_EQ(sub.Base, "sub");
  EXPECT_EQ(sub.MML, "p.mml");
  EXPECT_EQ(sub.QBP, "p.qbp");
  // Paths are relative to the project's own directory, so the "sub/" seen in the top project's
  // list is gone here.
  EXPECT_EQ(sub.AvailableMSS, (std::vector<std::string>{"deep/more.mss", "style.mss"}));
  EXPECT_FALSE(sub.SelectedMSS.has_value());
}

TEST(FindProjectsTest, NullListsInJSON) {
  TempDir dir;
  WriteText(dir.path() + "/p.mml", R"({"Name": "P"})");
  auto found = findProjects(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().text();
  // An ordered document keeps the members as written; the plain json type would sort them by name,
  // and the key order check below would prove nothing.
  auto doc = nlohmann::ordered_json::parse(projectsJSON(*found));
  const auto& e = doc["projects"][0];
  EXPECT_TRUE(e["available_mss"].is_null());
  EXPECT_TRUE(e["selected_mss"].is_null());
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "base", "mml", "qbp", "last_change",
                                            "available_mss", "selected_mss"}));
}

// The names of the listed projects, in order.
std::vector<std::string> names(const std::vector<project>& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.Name);
  return out;
}

// A parse failure skips one project and the loop goes on. The last case is valid JSON but not an
// object, and is refused just the same. "bad.mml" sorts before "good.mml" and "fine.mml", so the
// good project beside it is reached only after the failure.
TEST(FindProjectsTest, ABrokenProjectIsLeftOutAndLogged) {
  const struct {
    const char* where;
    const char* text;
    const char* logged;  // the start of the log line after the stamp
  } cases[] = {
      {"/bad.mml", "{not json", "error parsing DIR/bad.mml: "},
      {"/sub/bad.mml", "{not json", "error parsing DIR/sub/bad.mml: "},
      {"/sub/bad.mml", "[1, 2]", "error parsing DIR/sub/bad.mml: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir dir;
    WriteText(dir.path() + "/good.mml", R"({"Name": "G"})");
    WriteText(dir.path() + "/sub/fine.mml", R"({"Name": "F"})");
    WriteText(dir.path() + c.where, c.text);
    ::testing::internal::CaptureStderr();
    auto found = findProjects(dir.path());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found.ok()) << found.error().text();
    EXPECT_EQ(names(*found), (std::vector<std::string>{"G", "F"}));
    std::string want = c.logged;
    // The temporary path is known only at run time, so it is put in for the DIR marker here.
    want.replace(want.find("DIR"), 3, dir.path());
    // The stamp takes the first 20 characters. The length is asserted first because substr throws
    // when its start lies past the end.
    ASSERT_GT(log.size(), 20u);
    EXPECT_TRUE(log.substr(20).starts_with(want)) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST(FindProjectsTest, AnUnreadableStyleDirectoryLeavesOnlyItsProjectOut) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  TempDir dir;
  WriteText(dir.path() + "/sub/p.mml", R"({"Name": "P"})");
  WriteText(dir.path() + "/sub/locked/a.mss", "");
  WriteText(dir.path() + "/other/q.mml", R"({"Name": "Q"})");
  // With mode 0 the directory cannot be opened, so the style sheet walk of "sub" fails as a whole.
  // The walk for "other" never enters it, which is why Q survives.
  ASSERT_EQ(::chmod((dir.path() + "/sub/locked").c_str(), 0), 0);
  ::testing::internal::CaptureStderr();
  auto found = findProjects(dir.path());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::chmod((dir.path() + "/sub/locked").c_str(), 0755);
  // The mode is already restored by now, since a failing ASSERT leaves the test at once.
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(names(*found), std::vector<std::string>{"Q"});
  EXPECT_NE(log.find("open " + dir.path() + "/sub/locked: permission denied\n"), std::string::npos)
      << log;
}

TEST(FindProjectsTest, LinksLeadingOutOfTheStylesDirectoryAreNotListed) {
  TempDir root;
  const std::string styles = root.path() + "/styles", outside = root.path() + "/outside";
  WriteText(outside + "/away.mml", R"({"Name": "away"})");
  WriteText(outside + "/proj/there.mml", R"({"Name": "there"})");
  WriteText(outside + "/secret.mss", "");
  WriteText(styles + "/home/p.mml", R"({"Name": "home"})");
  WriteText(styles + "/home/own.mss", "");
  namespace fs = std::filesystem;
  fs::create_symlink(outside + "/away.mml", styles + "/linked.mml");
  // The search one level down follows directory links, so there.mml is found as a candidate and
  // dropped only by the check that it lies inside the styles directory.
  fs::create_directory_symlink(outside + "/proj", styles + "/linkdir");
  fs::create_symlink(outside + "/secret.mss", styles + "/home/secret.mss");
  // A link that stays inside is as good as the file.
  fs::create_symlink(styles + "/home/own.mss", styles + "/home/alias.mss");
  auto found = findProjects(styles);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(names(*found), std::vector<std::string>{"home"});
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].AvailableMSS, (std::vector<std::string>{"alias.mss", "own.mss"}));
}

TEST(FindProjectsTest, RelativeAndEmptyStylesDirectory) {
  TempDir dir;
  WriteText(dir.path() + "/p.mml", R"({"Name": "P", "Stylesheet": ["s.mss"]})");
  WriteText(dir.path() + "/s.mss", "");
  // The names below are relative, so they mean the temporary directory only while it is the
  // working directory.
  testsupport::WorkingDir wd(dir.path());
  for (const char* styles : {"", ".", "./"}) {
    SCOPED_TRACE(styles);
    auto found = findProjects(styles);
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].Base, ".");
    EXPECT_EQ((*found)[0].AvailableMSS, std::vector<std::string>{"s.mss"});
  }
}

TEST(FindMSSTest, WalkOrderAndLinks) {
  TempDir dir;
  WriteText(dir.path() + "/b.mss", "");
  WriteText(dir.path() + "/a/z.mss", "");
  WriteText(dir.path() + "/a.mss", "");
  WriteText(dir.path() + "/c/d.mss.txt", "");
  std::filesystem::create_directory(dir.path() + "/dir.mss");
  WriteText(dir.path() + "/dir.mss/in.mss", "");
  std::filesystem::create_directory_symlink(dir.path() + "/a", dir.path() + "/link");
  auto found = findMSS(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().text();
  const std::string d = dir.path();
  // Walk order: each directory's entries by name, directories descended in place.
  EXPECT_EQ(*found, (std::vector<std::string>{d + "/a/z.mss", d + "/a.mss", d + "/b.mss",
                                              d + "/dir.mss/in.mss"}));
}

TEST(LastModTimeTest, NewestReadableWins) {
  TempDir dir;
  const std::string a = dir.path() + "/a", b = dir.path() + "/b";
  WriteText(a, "");
  WriteText(b, "");
  Touch(a, Clock::time_point(std::chrono::seconds(1000000000)));
  Touch(b, Clock::time_point(std::chrono::seconds(1000000500)));
  // A path without a status is skipped, so it neither fails the call nor hides the newer of the
  // other two times.
  EXPECT_EQ(lastModTime({a, b, dir.path() + "/missing"}),
            Clock::time_point(std::chrono::seconds(1000000500)));
  EXPECT_EQ(lastModTime({dir.path() + "/missing"}), std::nullopt);
  EXPECT_EQ(RFC3339Nano(lastModTime({})), "0001-01-01T00:00:00Z");
}

// The project "mid" takes the later of 500 and 2000, which puts it between 1000 and 3000. Judged
// by its project file alone it would come last.
TEST(FindProjectsTest, LastChangeCoversTheStyleSheetsAndOrdersNewestFirst) {
  TempDir dir;
  WriteText(dir.path() + "/old/p.mml", R"({"Name": "old"})");
  WriteText(dir.path() + "/new/p.mml", R"({"Name": "new"})");
  WriteText(dir.path() + "/mid/p.mml", R"({"Name": "mid"})");
  WriteText(dir.path() + "/mid/s.mss", "");
  using std::chrono::seconds;
  Touch(dir.path() + "/old/p.mml", Clock::time_point(seconds(1000)));
  Touch(dir.path() + "/new/p.mml", Clock::time_point(seconds(3000)));
  Touch(dir.path() + "/mid/p.mml", Clock::time_point(seconds(500)));
  // The style sheet is newer than its project file.
  Touch(dir.path() + "/mid/s.mss", Clock::time_point(seconds(2000)));

  auto found = findProjects(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().text();
  // The listing itself comes by directory name (mid, new, old), so the order checked below is the
  // work of this sort.
  sortNewestFirst(*found);
  std::vector<std::string> names;
  for (const auto& p : *found) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ((*found)[1].LastChange, Clock::time_point(seconds(2000)));
}

TEST(ByLastChangeTest, ZeroTimeIsOldest) {
  project zero, some;
  // A time before the epoch shows that a missing time is older than any real one, not merely equal
  // to second 0.
  some.LastChange = Clock::time_point(std::chrono::seconds(-5));
  EXPECT_TRUE(byLastChange()(zero, some));
  EXPECT_FALSE(byLastChange()(some, zero));
  EXPECT_FALSE(byLastChange()(zero, zero));
  // Equal entries must compare false both ways, as the standard sort requires of its ordering.
  EXPECT_FALSE(byLastChange()(some, some));
}

TEST(ProjectsJSONTest, TextsAndTimes) {
  project p;
  // The bytes c3 a9 are a valid UTF-8 character and must survive, while ff can never occur in
  // UTF-8.
  p.Name = "quote \" and <tag> & caf\xc3\xa9 \xff";
  p.Base = ".";
  p.MML = "p.mml";
  p.QBP = "p.qbp";
  p.SelectedMSS = std::vector<std::string>{"a.mss"};
  std::string text = projectsJSON({p});
  EXPECT_EQ(text.back(), '\n');
  auto doc = nlohmann::json::parse(text);
  // An invalid byte is replaced, not a reason to fail the listing.
  EXPECT_EQ(doc["projects"][0]["name"], "quote \" and <tag> & caf\xc3\xa9 \xef\xbf\xbd");
  EXPECT_EQ(doc["projects"][0]["last_change"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(doc["projects"][0]["selected_mss"], nlohmann::json::array({"a.mss"}));
}

// The offset is in seconds and shifts the clock time shown, not the instant: -16200 is 4 h 30 min
// west, so 14:03:07 becomes 09:33:07. Trailing zeros of the fraction are dropped, so 250 ms is
// written .25. Half a second before the epoch must round down to 23:59:59 plus .5, not toward
// zero.
TEST(RFC3339NanoTest, Forms) {
  using namespace std::chrono;
  const struct {
    Clock::time_point t;
    long offset;
    const char* want;
  } cases[] = {
      {Clock::time_point(seconds(0)), 0, "1970-01-01T00:00:00Z"},
      {Clock::time_point(seconds(1441116187)), 0, "2015-09-01T14:03:07Z"},
      {Clock::time_point(seconds(1441116187) + milliseconds(250)), 7200,
       "2015-09-01T16:03:07.25+02:00"},
      {Clock::time_point(seconds(1441116187) + nanoseconds(1)), -16200,
       "2015-09-01T09:33:07.000000001-04:30"},
      {Clock::time_point(seconds(951782400)), 0, "2000-02-29T00:00:00Z"},
      {Clock::time_point(seconds(-1) + milliseconds(500)), 0, "1969-12-31T23:59:59.5Z"},
      {Clock::time_point(seconds(0)), -3600, "1969-12-31T23:00:00-01:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RFC3339NanoIn(c.t, c.offset), c.want);
  }
}

}  // namespace
}  // namespace quorbel::quorbeld
