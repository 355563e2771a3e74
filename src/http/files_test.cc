/*
 * Exercises the static file handlers by calling them directly with a hand-built Request and
 * reading back the Response, so no server or socket takes part. The fixture lays out a fresh
 * temporary tree for each of its tests, with a root directory and one file beside it, and removes
 * the tree afterwards. A helper sends one path with optional headers to the handler made for that
 * root, and tables of cases compare status, headers and body. The last test needs no tree and
 * checks the content type functions alone.
 */
#include "http/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorbel::http {
namespace {

namespace fs = std::filesystem;

// Holds NUL bytes, so it is written with an explicit length: sizeof less one drops just the
// literal's own terminator, while conversion from a plain C string would stop at the first NUL,
// before "IHDR".
const char kPNG[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

// dir/app is the root; dir/secret.txt lies beside it and must stay unread.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, since mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/quorbel-http-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    root_ = dir_ + "/app";
    fs::create_directories(root_ + "/sub/inner");
    fs::create_directories(root_ + "/site");
    Write(dir_ + "/secret.txt", "secret");
    Write(root_ + "/a.css", "body{}");
    // The upper-case suffix checks that suffixes match in either case; the next three files must
    // get their type from their bytes.
    Write(root_ + "/app.JS", "let a;");
    Write(root_ + "/noext", "plain words\n");
    Write(root_ + "/pic.bin", std::string(kPNG, sizeof kPNG - 1));
    Write(root_ + "/page", "<!DOCTYPE html><p>x");
    Write(root_ + "/digits.txt", "0123456789");
    Write(root_ + "/sub/x y.txt", "x");
    Write(root_ + "/sub/<b>.txt", "b");
    Write(root_ + "/site/index.html", "<html>index</html>");
    // A link's target is resolved from the directory holding the link: "link" reaches
    // dir_/secret.txt and "up" reaches dir_ itself, both outside the root, while "same.css" stays
    // inside and must be served.
    fs::create_symlink("../secret.txt", root_ + "/link");
    fs::create_symlink("..", root_ + "/up");
    fs::create_symlink("a.css", root_ + "/same.css");
    server_ = FileServer(root_);
  }
  // remove_all deletes a symbolic link itself without following it.
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a handler reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  Response Get(std::string path, std::vector<std::pair<std::string, std::string>> headers = {},
               std::string method = "GET") {
    Request q;
    q.method = method;
    q.path = std::move(path);
    for (auto& [k, v] : headers) q.headers.Add(k, v);
    Response r;
    server_(q, r);
    return r;
  }

  std::string dir_, root_;
  Handler server_;
};

struct FileCase {
  std::string path;
  int status;
  std::string type;  // Content-Type, or Location for a redirect
  std::string body;  // "" when not checked
};

TEST_F(Files, ServesFilesWithTheirTypes) {
  // The redirect targets are relative, so they hold under any stripped prefix: "site/" seen from
  // "/site" gives "/site/", and "../a.css" seen from "/a.css/" gives "/a.css".
  const FileCase cases[] = {
      {"/a.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/app.JS", 200, "text/javascript; charset=utf-8", "let a;"},
      {"/noext", 200, "text/plain; charset=utf-8", "plain words\n"},
      {"/pic.bin", 200, "image/png", ""},
      {"/page", 200, "text/html; charset=utf-8", ""},
      {"/same.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/missing.css", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/sub/inner/none", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/noext/below", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/site/", 200, "text/html; charset=utf-8", "<html>index</html>"},
      {"/site", 301, "site/", ""},
      {"/site/index.html", 301, "./", ""},
      {"/a.css/", 301, "../a.css", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Response r = Get(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers.Get(c.status == 301 ? "Location" : "Content-Type"), c.type);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(Files, NothingOutsideTheRootIsRead) {
  // "/sub/.." names the root itself and is still refused, because the ".." element alone decides;
  // "/link" and "/up/" hold no such element and test the symbolic links.
  for (std::string path : {"/../secret.txt", "/sub/../../secret.txt", "/..\\secret.txt", "/sub/..",
                           "/link", "/up/secret.txt", "/up/", "../secret.txt"}) {
    Response r = Get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
}

TEST_F(Files, DirectoryListing) {
  Response r = Get("/sub/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
  // One name is escaped in two ways: percent-encoded inside the href, and as HTML entities in the
  // visible text.
  EXPECT_NE(r.body.find("<a href=\"./%3Cb%3E.txt\">&lt;b&gt;.txt</a>\n"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("<a href=\"./inner/\">inner/</a>\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<a href=\"./x%20y.txt\">x y.txt</a>\n"), std::string::npos) << r.body;
  // The root itself: "" after a stripped prefix reads as "/".
  Response top = Get("");
  EXPECT_EQ(top.status, 200);
  EXPECT_NE(top.body.find("\">a.css</a>"), std::string::npos) << top.body;
}

TEST_F(Files, ConditionalRequests) {
  Response first = Get("/a.css");
  std::string modified = first.headers.Get("Last-Modified");
  ASSERT_FALSE(modified.empty());
  EXPECT_TRUE(modified.ends_with(" GMT")) << modified;

  // Sends back the very date the server gave, so an unchanged file must count as not modified.
  Response same = Get("/a.css", {{"If-Modified-Since", modified}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_FALSE(same.headers.Has("Content-Type"));

  // The file was written moments ago, so it is newer than this date and is sent whole.
  Response old = Get("/a.css", {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}});
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(old.body, "body{}");

  // A date that does not parse is ignored and does not fail the request.
  Response bad = Get("/a.css", {{"If-Modified-Since", "yesterday"}});
  EXPECT_EQ(bad.status, 200);
}

TEST_F(Files, ByteRanges) {
  struct RangeCase {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  const RangeCase cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=5-2", 416, "invalid range\n", ""},
      {"bytes=x-2", 416, "invalid range\n", ""},
      {"items=0-1", 416, "invalid range\n", ""},
      {"bytes=0-1,4-5", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Response r = Get("/digits.txt", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range);
  }
  // A stale If-Range asks for the whole file.
  Response whole =
      Get("/digits.txt", {{"Range", "bytes=0-1"}, {"If-Range", "Mon, 02 Jan 2006 15:04:05 GMT"}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
}

TEST_F(Files, StripPrefixAndServeFile) {
  Handler files = StaticFiles("/quorbel/", root_);
  Request q;
  q.method = "GET";
  q.path = "/quorbel/a.css";
  Response r;
  files(q, r);
  EXPECT_EQ(r.body, "body{}");

  Request other;
  // The file name exists below the root, so the 404 can only come from the prefix.
  other.path = "/elsewhere/a.css";
  Response nf;
  files(other, nf);
  EXPECT_EQ(nf.status, 404);

  // ServeFile trusts its path: the caller decided it may be read.
  Request single;
  single.method = "GET";
  single.path = "/api/v1/projects/secret.mml";
  Response s;
  ServeFile(single, s, dir_ + "/secret.txt");
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body, "secret");
  Response missing;
  ServeFile(single, missing, dir_ + "/nothing.mml");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
}

TEST_F(Files, UnreadableFileIsForbidden) {
  // Permission bits do not stop the superuser, so the expected 403 would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string locked = root_ + "/locked.txt";
  Write(locked, "x");
  chmod(locked.c_str(), 0);
  Response r = Get("/locked.txt");
  EXPECT_EQ(r.status, 403);
}

TEST(ContentType, SuffixesAndSniffing) {
  EXPECT_EQ(ContentTypeBySuffix("a/b.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeBySuffix("x.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeBySuffix("x.mml"), "");
  // The dot belongs to a directory, so the file itself has no suffix.
  EXPECT_EQ(ContentTypeBySuffix("dir.d/file"), "");
  EXPECT_EQ(DetectContentType(""), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType("  \n<HTML><body>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("{\"a\": 1}"), "text/plain; charset=utf-8");
  // The explicit length matters: as a plain C string this would be empty and count as text.
  EXPECT_EQ(DetectContentType(std::string("\x00\x01", 2)), "application/octet-stream");
  EXPECT_EQ(DetectContentType("\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(DetectContentType("GIF89a..."), "image/gif");
}

}  // namespace
}  // namespace quorbel::http
