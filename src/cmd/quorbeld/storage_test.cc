#include "cmd/quorbeld/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cmd/quorbeld/test_support.h"

namespace quorbel::quorbeld {
namespace {

using testsupport::Names;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

const char* kProject = R"({"Name": "P", "Stylesheet": ["s.mss"], "Layer": []})";

TEST(WriteCheckedFileTest, AcceptedBodyReplacesTheTarget) {
  TempDir dir;
  const std::string target = dir.path() + "/p.mml";
  WriteText(target, "old");
  std::string seen;
  // The check keeps what it read, which shows that the whole body was in the file before the
  // decision was made.
  auto err = writeCheckedFile("new content", target, [&](std::istream& in) -> base::Status {
    seen.assign(std::istreambuf_iterator<char>(in), {});
    return std::nullopt;
  });
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(seen, "new content");
  EXPECT_EQ(ReadText(target), "new content");
  // The listing would also show a temporary file left behind after the rename.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"p.mml"});
}

TEST(WriteCheckedFileTest, RefusedBodyLeavesTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.path() + "/p.mml";
  WriteText(target, "old");
  std::string tmpSeen;
  // The temporary file exists only while writeCheckedFile runs, so its name has to be captured
  // inside the check.
  auto err = writeCheckedFile("bad", target, [&](std::istream&) -> base::Status {
    // The temporary file lies beside the target under the agreed name.
    for (const auto& n : Names(dir.path()))
      if (n != "p.mml") tmpSeen = n;
    return base::Error("refused");
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "refused");
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"p.mml"});
  ASSERT_TRUE(tmpSeen.starts_with("p.mml.tmp-")) << tmpSeen;
  // Ten is the length of "p.mml.tmp-".
  const std::string suffix = tmpSeen.substr(10);
  EXPECT_FALSE(suffix.empty());
  EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
  // The number is written without leading zeros, so a zero may come first only when it is the sole
  // digit.
  EXPECT_TRUE(suffix.size() == 1 || suffix[0] != '0') << suffix;
  // 31 bits reach at most 7fffffff, which is eight digits.
  EXPECT_LE(suffix.size(), 8u);
}

TEST(WriteCheckedFileTest, UncreatableTemporaryFileFailsBeforeTheCheck) {
  TempDir dir;
  bool checked = false;
  // The parent directory does not exist, so the open fails and the check must not be called.
  auto err = writeCheckedFile("x", dir.path() + "/no/such/dir/p.mml", [&](std::istream&) {
    checked = true;
    return base::Status();
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  EXPECT_FALSE(checked);
}

TEST(WriteCheckedFileTest, RenameFailureRemovesTheTemporaryFile) {
  TempDir dir;
  // A directory in the way of the rename.
  std::filesystem::create_directories(dir.path() + "/p.mml/inside");
  // The check passes here, so the error can come only from the rename: a plain file cannot replace
  // a directory.
  auto err =
      writeCheckedFile("x", dir.path() + "/p.mml", [](std::istream&) { return base::Status(); });
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->text().starts_with("rename ")) << err->text();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"p.mml"});
}

TEST(WriteCheckedTest, Checks) {
  // Both formats share one table. Settings must begin with an object or null, so a well-formed
  // array, string or number is refused just like broken text.
  const struct {
    const char* suffix;
    const char* body;
    bool accepted;
  } cases[] = {
      {".mml", kProject, true},
      {".mml", "{\"Name\": ", false},
      {".mml", "not json", false},
      {".mml", "", false},
      {".qbp", "{}", true},
      {".qbp", "{\"zoom\": 3, \"nested\": {\"a\": [1, 2]}}", true},
      {".qbp", "null", true},
      // Only the first value is examined.
      {".qbp", "{} and then anything", true},
      {".qbp", "{}{", true},
      {".qbp", "[]", false},
      {".qbp", "\"text\"", false},
      {".qbp", "42", false},
      {".qbp", "", false},
      {".qbp", "   ", false},
      {".qbp", "{\"a\": ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " " + c.body);
    // A new directory for each case, so the single name expected at the end cannot be affected by
    // an earlier one.
    TempDir dir;
    const std::string target = dir.path() + "/p" + c.suffix;
    WriteText(target, "old");
    auto err = std::string(c.suffix) == ".mml" ? writeCheckedMML(c.body, target)
                                               : writeCheckedJSON(c.body, target);
    EXPECT_EQ(!err, c.accepted) << (err ? err->text() : "");
    // An accepted body is stored whole, including text after the first value: "{} and then
    // anything" is kept to the last character.
    EXPECT_EQ(ReadText(target), c.accepted ? c.body : "old");
    EXPECT_EQ(Names(dir.path()).size(), 1u);
  }
}

// Runs the ".mml" or ".qbp" route on a request for path below styles.
http::Response call(const std::string& styles, const std::string& suffix, const std::string& method,
                    const std::string& var, const std::string& body = "") {
  http::Request req;
  req.method = method;
  req.path = "/api/v1/projects/" + var + suffix;
  req.target = req.path;
  req.proto = "HTTP/1.1";
  // Set directly, without a router that might clean or reject the path first, so the function's
  // own checks have to handle each name.
  req.vars["path"] = var;
  req.body = body;
  http::Response resp;
  serveProjectFile(styles, suffix, req, resp);
  return resp;
}

TEST(ProjectFileRouteTest, PostStoresAndAnswersEmpty) {
  TempDir dir;
  WriteText(dir.path() + "/sub/p.mml", "{}");
  auto resp = call(dir.path(), ".mml", "POST", "sub/p", kProject);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "");
  EXPECT_EQ(ReadText(dir.path() + "/sub/p.mml"), kProject);

  // The text after the object is not examined, but it is stored along with it.
  auto settings = call(dir.path(), ".qbp", "POST", "sub/p", "{\"center\": [0, 0]} trailing");
  EXPECT_EQ(settings.status, 200);
  EXPECT_EQ(ReadText(dir.path() + "/sub/p.qbp"), "{\"center\": [0, 0]} trailing");
}

TEST(ProjectFileRouteTest, RefusedPostIsAnInternalError) {
  TempDir dir;
  WriteText(dir.path() + "/p.mml", kProject);
  for (const char* suffix : {".mml", ".qbp"}) {
    SCOPED_TRACE(suffix);
    // Broken for both readers, so the one body serves both suffixes.
    auto resp = call(dir.path(), suffix, "POST", "p", "[not an object");
    EXPECT_EQ(resp.status, 500);
    EXPECT_EQ(resp.body, "internal error");
    EXPECT_FALSE(resp.headers.Has("Content-Type"));
  }
  EXPECT_EQ(ReadText(dir.path() + "/p.mml"), kProject);
  // The refused settings upload must not have created p.qbp, nor left a temporary file.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"p.mml"});
}

TEST(ProjectFileRouteTest, SettingsFallBackToAnEmptyObjectBesideAProject) {
  TempDir dir;
  WriteText(dir.path() + "/p.mml", kProject);
  auto resp = call(dir.path(), ".qbp", "GET", "p");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "{}\n");
  EXPECT_EQ(resp.headers.Get("Content-Type"), "application/json");

  // With no project of that name there is nothing for the settings to belong to, so the fallback
  // does not apply.
  auto none = call(dir.path(), ".qbp", "GET", "absent");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "404 page not found\n");
}

TEST(ProjectFileRouteTest, ReadsStoredFiles) {
  TempDir dir;
  WriteText(dir.path() + "/sub/p.mml", kProject);
  WriteText(dir.path() + "/sub/p.qbp", "{\"z\":1}");
  auto mml = call(dir.path(), ".mml", "GET", "sub/p");
  EXPECT_EQ(mml.status, 200);
  EXPECT_EQ(mml.body, kProject);
  // A stored settings file takes precedence over the empty object that would otherwise be made up
  // for the project.
  auto qbp = call(dir.path(), ".qbp", "GET", "sub/p");
  EXPECT_EQ(qbp.status, 200);
  EXPECT_EQ(qbp.body, "{\"z\":1}");
  EXPECT_EQ(call(dir.path(), ".mml", "GET", "sub/absent").status, 404);
}

TEST(ProjectFileRouteTest, PathsOutsideTheStylesDirectoryAreNotFound) {
  TempDir root;
  const std::string styles = root.path() + "/styles";
  WriteText(styles + "/p.mml", kProject);
  WriteText(root.path() + "/secret.mml", kProject);
  WriteText(root.path() + "/secret.qbp", "{}");
  // This is the file that an empty variable names: the styles directory itself with ".mml"
  // appended.
  WriteText(root.path() + "/styles.mml", kProject);
  WriteText(root.path() + "/outside/q.mml", kProject);
  // Both links lie inside the styles directory but point out of it, so comparing names alone would
  // accept them.
  std::filesystem::create_directory_symlink(root.path() + "/outside", styles + "/linked");
  std::filesystem::create_symlink(root.path() + "/secret.mml", styles + "/alias.mml");

  const std::string vars[] = {
      "../secret",
      "sub/../../secret",
      "..",                       // styles/.. -> the directory above
      "",                         // "styles" + ".mml" is a sibling of the directory
      "x/..",                     // the same after cleaning
      "linked/q",                 // through a directory link that leads out
      std::string("p.mml\0", 6),  // cut short at the NUL it would name another file
  };
  for (const std::string& var : vars) {
    for (const char* suffix : {".mml", ".qbp"}) {
      for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(var + suffix + " " + method);
        // The body "{}" would pass the settings check, so a 404 on that POST comes from the path
        // and not from the content.
        auto resp = call(styles, suffix, method, var, "{}");
        EXPECT_EQ(resp.status, 404);
        EXPECT_EQ(resp.body, "404 page not found\n");
      }
    }
  }
  // A project file link that leads out is neither read nor replaced, nor
  // does it stand in for a missing settings file.
  EXPECT_EQ(call(styles, ".mml", "GET", "alias").status, 404);
  EXPECT_EQ(call(styles, ".mml", "POST", "alias", kProject).status, 404);
  EXPECT_EQ(call(styles, ".qbp", "GET", "alias").status, 404);
  // Nothing was written anywhere.
  EXPECT_EQ(ReadText(root.path() + "/secret.mml"), kProject);
  EXPECT_EQ(ReadText(root.path() + "/outside/q.mml"), kProject);
  // Full listings, so that a new file or a leftover temporary file anywhere in the tree would be
  // noticed.
  EXPECT_EQ(Names(root.path()), (std::vector<std::string>{"outside", "secret.mml", "secret.qbp",
                                                          "styles", "styles.mml"}));
  EXPECT_EQ(Names(styles), (std::vector<std::string>{"alias.mml", "linked", "p.mml"}));
  EXPECT_EQ(Names(root.path() + "/outside"), std::vector<std::string>{"q.mml"});
}

TEST(ProjectFileRouteTest, LinksThatStayInsideAreFollowed) {
  TempDir dir;
  WriteText(dir.path() + "/real/p.mml", kProject);
  std::filesystem::create_directory_symlink(dir.path() + "/real", dir.path() + "/alias");
  // The settings file is missing, so the fallback has to find p.mml through the link; its real
  // place is still inside the directory.
  auto resp = call(dir.path(), ".qbp", "GET", "alias/p");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "{}\n");
}

TEST(ProjectFileRouteTest, RelativeStylesDirectory) {
  TempDir dir;
  WriteText(dir.path() + "/styles/p.mml", kProject);
  // Changes the working directory, against which the relative "styles" is then resolved.
  testsupport::WorkingDir wd(dir.path());
  auto resp = call("styles", ".qbp", "POST", "p", "{}");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(ReadText(dir.path() + "/styles/p.qbp"), "{}");
  // Leaves the directory and enters it again: "styles/../styles/p" cleans to "styles/p", so the
  // final place decides and not the dots.
  EXPECT_EQ(call("styles", ".qbp", "GET", "../styles/p").status, 200);
  // Ends beside the styles directory, one level too high.
  EXPECT_EQ(call("styles", ".mml", "POST", "../p", kProject).status, 404);
}

TEST(ProjectsRouteTest, ListsAsJSON) {
  TempDir dir;
  http::Request req;
  req.method = "GET";
  http::Response resp;
  serveProjects(dir.path(), req, resp);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(resp.body, "{\"projects\":[]}\n");

  // A broken project is left out (and logged); the others are listed.
  WriteText(dir.path() + "/bad.mml", "{");
  WriteText(dir.path() + "/good.mml", "{\"Name\": \"good\"}");
  http::Response bad;
  ::testing::internal::CaptureStderr();
  serveProjects(dir.path(), req, bad);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bad.status, 200);
  EXPECT_NE(bad.body.find("\"name\":\"good\""), std::string::npos) << bad.body;
  EXPECT_EQ(bad.body.find("bad.mml"), std::string::npos) << bad.body;
  EXPECT_NE(log.find("error parsing " + dir.path() + "/bad.mml: "), std::string::npos) << log;
}

}  // namespace
}  // namespace quorbel::quorbeld
