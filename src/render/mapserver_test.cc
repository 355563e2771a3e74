/*
 * Checks the GetMap query text, then MapServer::Render against two programs: a fake CGI that is
 * scripted through its style file, and the real mapserv when it is installed. The fake pins down
 * how status, headers and body become image bytes or an error text. The real program shows that
 * the query is understood and that its own error pages are reported as errors. The fixtures write
 * their files into temporary directories, and the real one also sets the configuration variable
 * that mapserv needs.
 */
#include "render/mapserver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "render/test_support.h"

namespace quorbel::render {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

Request request(int64_t w, int64_t h, std::array<double, 4> bbox, std::string format) {
  Request r;
  r.Width = w;
  r.Height = h;
  r.BBOX = bbox;
  r.EPSGCode = 3857;
  r.Format = std::move(format);
  return r;
}

TEST(GetMapQueryTest, ElevenParametersInNameOrder) {
  struct Case {
    std::string mapfile;
    Request req;
    std::string want;
  };
  // The second case shows the rounding to six decimals: -0.0000004 becomes -0.000000 and keeps its
  // sign, while 2.5e-6 becomes 0.000003.
  const Case cases[] = {
      {"/styles/a b.map", request(256, 128, {0, 0, 1, 1}, ""),
       "BBOX=0.000000%2C0.000000%2C1.000000%2C1.000000&FORMAT=&HEIGHT=128&LAYERS=map"
       "&MAP=%2Fstyles%2Fa+b.map&REQUEST=GetMap&SERVICE=WMS&SRS=EPSG%3A3857&STYLES="
       "&VERSION=1.1.1&WIDTH=256"},
      {"/m.map",
       request(1, 2, {-20037508.342789244, -0.0000004, 1e7, 2.5e-6}, "image/png; mode=8bit"),
       "BBOX=-20037508.342789%2C-0.000000%2C10000000.000000%2C0.000003"
       "&FORMAT=image%2Fpng%3B+mode%3D8bit&HEIGHT=2&LAYERS=map&MAP=%2Fm.map&REQUEST=GetMap"
       "&SERVICE=WMS&SRS=EPSG%3A3857&STYLES=&VERSION=1.1.1&WIDTH=1"},
      // Whatever the client sent as FORMAT cannot add parameters.
      {"/m.map", request(-1, 0, {0, 0, 0, 0}, "x&LAYERS=all"),
       "BBOX=0.000000%2C0.000000%2C0.000000%2C0.000000&FORMAT=x%26LAYERS%3Dall&HEIGHT=0"
       "&LAYERS=map&MAP=%2Fm.map&REQUEST=GetMap&SERVICE=WMS&SRS=EPSG%3A3857&STYLES="
       "&VERSION=1.1.1&WIDTH=-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(getMapQuery(c.mapfile, c.req), c.want);
}

// MapServer over the fake CGI program, whose "mapfile" scripts its answer.
class FakeMapServerTest : public ::testing::Test {
 protected:
  // Each call overwrites the same style file, whose text is the fake's script: after a first line
  // "raw" come the bytes it answers with, and "echo" makes it report its directory and variables.
  base::Result<std::string> render(const std::string& script, const std::string& bin = FAKE_CGI) {
    writeFile(tmp_ / "style.map", script);
    return MapServer(bin).Render(tmp_ / "style.map", request(64, 64, {0, 0, 1, 1}, "image/png"));
  }
  TempDir tmp_;
};

TEST_F(FakeMapServerTest, RelativeStyleFileRunsInItsDirectory) {
  writeFile(tmp_ / "sub/echo.map", "echo\n");
  ScopedCwd cwd(tmp_.path());
  // The detour through ".." must be gone from both the working directory and the MAP parameter, as
  // the two comparisons below expect.
  auto got = MapServer(FAKE_CGI).Render("sub/../sub/echo.map", request(3, 4, {0, 0, 1, 1}, ""));
  ASSERT_TRUE(got.ok()) << got.error().text();
  std::istringstream in(*got);
  std::string cwdLine, query;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("cwd=", 0) == 0) cwdLine = l;
    if (l.rfind("QUERY_STRING=", 0) == 0) query = l;
  }
  // The slash is applied before the plus, so this is "cwd=" followed by the joined path.
  EXPECT_EQ(cwdLine, "cwd=" + tmp_ / "sub");
  EXPECT_EQ(query,
            "QUERY_STRING=" + getMapQuery(tmp_ / "sub/echo.map", request(3, 4, {0, 0, 1, 1}, "")));
}

TEST_F(FakeMapServerTest, AnswerDecidesBetweenImageAndError) {
  struct Case {
    const char* name;
    std::string script;
    bool ok;
    std::string want;  // the bytes, or the error text
  };
  // Only status 200 can give an image: status 404 fails although its type is image/png. A Location
  // header without a Status line counts as 302, and output without a header block as 500.
  const Case cases[] = {
      {"image", "raw\nContent-Type: image/png\r\n\r\n\x89PNG\r\n\x1a\n", true, "\x89PNG\r\n\x1a\n"},
      {"jpeg", "raw\nContent-type: image/jpeg\n\n\xff\xd8", true, "\xff\xd8"},
      {"no content type", "raw\nStatus: 200 OK\n\nbytes", true, "bytes"},
      {"empty content type", "raw\nContent-Type:\n\nbytes", true, "bytes"},
      {"text", "raw\nContent-Type: text/plain\r\nX-A: 1\r\n\r\nmsLoadMap(): no file\n", false,
       " mapserv CGI did not return image (map[Content-Type:[text/plain] X-A:[1]])\n"
       "msLoadMap(): no file\n"},
      {"name in lower case", "raw\ncontent-type: application/vnd.ogc.se_xml\n\n<x/>", false,
       " mapserv CGI did not return image (map[Content-Type:[application/vnd.ogc.se_xml]])\n<x/>"},
      {"status 500", "raw\nStatus: 500 Internal Server Error\nContent-Type: text/plain\n\nboom",
       false, "error while calling mapserv CGI (status 500): boom"},
      {"status 404 with an image", "raw\nStatus: 404\nContent-Type: image/png\n\nx", false,
       "error while calling mapserv CGI (status 404): x"},
      {"redirect", "raw\nLocation: /elsewhere\n\n", false,
       "error while calling mapserv CGI (status 302): "},
      {"no header block", "raw\n\x89PNG", false,
       "error while calling mapserv CGI (status 500): cgi: no end of header block in the "
       "program's output"},
  };
  for (const auto& c : cases) {
    auto got = render(c.script);
    // A wrong outcome ends the whole test here, and the message shows the bytes or the error text,
    // whichever there is.
    ASSERT_EQ(got.ok(), c.ok) << c.name << ": " << (got ? *got : got.error().text());
    EXPECT_EQ(got ? *got : got.error().text(), c.want) << c.name;
  }
}

TEST_F(FakeMapServerTest, ProgramThatCannotStart) {
  // No file named mapserv is created in the directory, so the start fails. That failure takes the
  // same way as a CGI answer with status 500, hence the double prefix in the text.
  auto got = render("echo\n", tmp_ / "mapserv");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "error while calling mapserv CGI (status 500): cgi: start " +
                                    tmp_ / "mapserv" + ": no such file or directory");
}

TEST(NewMapServerTest, LooksOnlyOnTheSearchPath) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "empty");
  std::filesystem::create_directories(tmp / "bin");
  ASSERT_EQ(symlink(FAKE_CGI, (tmp / "bin/mapserv").c_str()), 0);
  {
    // The inner block ends this setting of PATH before the next one begins.
    ScopedEnv path("PATH", tmp / "empty");
    auto m = NewMapServer();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), "exec: \"mapserv\": executable file not found in $PATH");
  }
  // The slash binds first, so this reads as the empty directory, a colon, then the bin directory.
  // The lookup has to go past the first entry to find the link in the second.
  ScopedEnv path("PATH", tmp / "empty:" + tmp / "bin");
  auto m = NewMapServer();
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ((*m)->bin(), tmp / "bin/mapserv");
}

// Puts a backslash before each character that is special in a regular expression, so a path
// matches only itself: "/t/a.b/" becomes "/t/a\.b/", where a bare dot would match any character.
std::string regexQuote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The real mapserv, allowed to read mapfiles below a temporary directory.
class RealMapServerTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies can use mapserv_ without
  // checking it for null.
  void SetUp() override {
    auto m = NewMapServer();
    if (!m)
      GTEST_SKIP() << "mapserv (Debian cgi-mapserver) is not on the search path: "
                   << m.error().text();
    mapserv_ = *m;
    std::ifstream in(std::string(QUORBEL_TESTDATA) + "/square.map");
    // The style file is copied because mapserv may read only below the directory that the pattern
    // names.
    writeFile(tmp_ / "styles/square.map",
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The caret and the closing slash limit the pattern to paths inside styles/; a file directly
    // in the temporary directory does not match.
    writeFile(tmp_ / "mapserver.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \"^" +
                                           regexQuote(tmp_ / "styles/") + "\"\n  END\nEND\n");
    config_.emplace("MAPSERVER_CONFIG_FILE", tmp_ / "mapserver.conf");
  }
  TempDir tmp_;
  std::shared_ptr<MapServer> mapserv_;
  // Being optional, this can be set once the path is known and ended early by a test. It is
  // declared after tmp_, so it is destroyed before the directory it points into.
  std::optional<ScopedEnv> config_;
};

// Reads four bytes with the highest first: 0, 0, 0, 64 gives 64. The casts to uint8_t keep bytes
// from 0x80 up from turning negative where char is signed. The caller must make sure that at + 3
// lies inside the string.
uint32_t bigEndian32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

TEST_F(RealMapServerTest, DrawsThePNGOfAStyleFile) {
  auto png = mapserv_->Render(tmp_ / "styles/square.map",
                              request(64, 32, {-1000, -1000, 1000, 1000}, "image/png"));
  ASSERT_TRUE(png.ok()) << png.error().text();
  // The reads below reach up to byte 23: eight signature bytes, four of chunk length, the type at
  // 12, the width at 16 and the height at 20.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian32(*png, 16), 64u);  // width
  EXPECT_EQ(bigEndian32(*png, 20), 32u);  // height
}

TEST_F(RealMapServerTest, RelativeStyleFile) {
  ScopedCwd cwd(tmp_.path());
  // The pattern allows absolute paths only, so this succeeds because Render makes the path
  // absolute before it builds the query.
  auto png = mapserv_->Render("styles/square.map",
                              request(16, 16, {-1000, -1000, 1000, 1000}, "image/png"));
  ASSERT_TRUE(png.ok()) << png.error().text();
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(RealMapServerTest, ErrorAnswersBecomeErrors) {
  const std::string file = tmp_ / "styles/square.map";
  // Both beginnings belong to the error for status 200 with a type other than image, so mapserv
  // reports these failures without an error status.
  const std::string xml =
      " mapserv CGI did not return image (map[Content-Type:[application/vnd.ogc.se_xml; "
      "charset=UTF-8]])\n";
  const std::string html = " mapserv CGI did not return image (map[Content-Type:[text/html]])\n";
  struct Case {
    const char* name;
    std::string file;
    Request req;
    std::string start, contains;
  };
  // Neither missing.map nor the square.map outside styles/ exists. Their different messages show
  // that the pattern is checked before the file is opened.
  const Case cases[] = {
      {"inverted box", file, request(64, 64, {1000, -1000, -1000, 1000}, "image/png"), xml,
       "Invalid values for BBOX"},
      {"empty format", file, request(64, 64, {-1000, -1000, 1000, 1000}, ""), xml,
       "Unsupported output format"},
      {"missing style file", tmp_ / "styles/missing.map",
       request(64, 64, {-1000, -1000, 1000, 1000}, "image/png"), html,
       "msLoadMap(): Unable to access file"},
      {"style file outside the allowed pattern", tmp_ / "square.map",
       request(64, 64, {-1000, -1000, 1000, 1000}, "image/png"), html, "fails to validate"},
  };
  for (const auto& c : cases) {
    auto got = mapserv_->Render(c.file, c.req);
    ASSERT_FALSE(got.ok()) << c.name << " answered " << got->size() << " bytes";
    const std::string text = got.error().text();
    EXPECT_EQ(text.substr(0, c.start.size()), c.start) << c.name << ": " << text;
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(RealMapServerTest, ConfigurationComesFromTheServersEnvironment) {
  // The fixture's setting has to end first, so that the two changes to the same variable follow
  // each other instead of overlapping.
  config_.reset();
  ScopedEnv none("MAPSERVER_CONFIG_FILE", std::nullopt);
  auto got = mapserv_->Render(tmp_ / "styles/square.map",
                              request(64, 64, {-1000, -1000, 1000, 1000}, "image/png"));
  ASSERT_FALSE(got.ok());
  // The complaint about the configuration shows that mapserv sees the environment of the calling
  // process.
  EXPECT_NE(got.error().text().find("msLoadConfig()"), std::string::npos) << got.error().text();
}

}  // namespace
}  // namespace quorbel::render
