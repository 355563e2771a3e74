/*
 * Follows a CGI request from its request line to the recorded answer. newCGIRequest, cgiEnv and
 * parseCGIResponse are tested as plain calls on strings, with whole error texts compared, so a
 * reworded message fails here. The runCGI tests start a real child process, the program at
 * FAKE_CGI, which takes its orders from a script file that the fixture writes into a temporary
 * directory and names in the MAP parameter. Each run fills its own responseRecorder, on which the
 * checks are made.
 */
#include "render/cgi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "render/query.h"
#include "render/test_support.h"

namespace quorbel::render {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The query is kept exactly as sent: "%2C+d" stays encoded, since the program decodes QUERY_STRING
// itself. The path stops at the "?", and the host is localhost when the argument is left out.
TEST(CGIRequestTest, AcceptsOnlyWhatARequestLineCarries) {
  auto r = newCGIRequest("GET", "/?a=b&c=%2C+d");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Method, "GET");
  EXPECT_EQ(r->Path, "/");
  EXPECT_EQ(r->RawQuery, "a=b&c=%2C+d");
  EXPECT_EQ(r->Host, "localhost");
  r = newCGIRequest("POST", "/x/y", "127.0.0.1:8080");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Path, "/x/y");
  EXPECT_EQ(r->RawQuery, "");

  // Each row spoils one of the three inputs and keeps the other two valid, so the expected text
  // also proves which of them was refused.
  struct Bad {
    std::string method, target, host, want;
  };
  // A space or line break would end its field early in a request line or start a new header line.
  // The error texts show control bytes escaped, as \n or \x00, but leave the two UTF-8 bytes of
  // the last target row as they are. The NUL row passes its length, 5, because a std::string made
  // from the bare literal would stop at the NUL.
  const Bad cases[] = {
      {"", "/", "localhost", "cgi: invalid method \"\""},
      {"GE T", "/", "localhost", "cgi: invalid method \"GE T\""},
      {"GET\n", "/", "localhost", "cgi: invalid method \"GET\\n\""},
      {"GET", "", "localhost", "cgi: invalid request target \"\""},
      {"GET", "x?a=b", "localhost", "cgi: invalid request target \"x?a=b\""},
      {"GET", "/?a=b c", "localhost", "cgi: invalid request target \"/?a=b c\""},
      {"GET", "/?a=b\nX=1", "localhost", "cgi: invalid request target \"/?a=b\\nX=1\""},
      {"GET", std::string("/?a\0b", 5), "localhost", "cgi: invalid request target \"/?a\\x00b\""},
      {"GET", "/?\xc3\xa4", "localhost", "cgi: invalid request target \"/?\xc3\xa4\""},
      {"GET", "/", "", "cgi: invalid host \"\""},
      {"GET", "/", "a b", "cgi: invalid host \"a b\""},
      {"GET", "/", "h\r\nX: y", "cgi: invalid host \"h\\r\\nX: y\""},
  };
  for (const auto& c : cases) {
    auto got = newCGIRequest(c.method, c.target, c.host);
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(CGIEnvTest, RequestVariablesAndWhatIsInherited) {
  auto req = newCGIRequest("GET", "/?MAP=%2Fa.map&X=1", "localhost");
  ASSERT_TRUE(req.ok());
  // The first six entries must reach the program and the last six must not. PATHX=1 catches a
  // comparison that matches PATH as a mere prefix, MS=1 one that forgets the underscore of MS_,
  // and the inherited QUERY_STRING must not replace or double the one from the request.
  const std::vector<std::string> environ = {
      "PATH=/usr/bin:/bin",
      "LD_LIBRARY_PATH=/opt/lib",
      "MAPSERVER_CONFIG_FILE=/etc/mapserver.conf",
      "MS_ERRORFILE=stderr",
      "PROJ_DATA=/usr/share/proj",
      "GDAL_DATA=/usr/share/gdal",
      "HOME=/root",
      "PGPASSWORD=secret",
      "AWS_SECRET_ACCESS_KEY=secret",
      "PATHX=1",
      "QUERY_STRING=spoofed",
      "MS=1",
  };
  auto env = cgiEnv("/usr/bin/mapserv", *req, environ);
  // The order of the entries is left open by this test, so both lists are compared sorted. As the
  // whole list is compared, an extra, missing or repeated variable fails; a new entry in want has
  // to go in at its sorted place.
  std::sort(env.begin(), env.end());
  const std::vector<std::string> want = {
      "GATEWAY_INTERFACE=CGI/1.1",
      "GDAL_DATA=/usr/share/gdal",
      "HTTP_HOST=localhost",
      "LD_LIBRARY_PATH=/opt/lib",
      "MAPSERVER_CONFIG_FILE=/etc/mapserver.conf",
      "MS_ERRORFILE=stderr",
      "PATH=/usr/bin:/bin",
      "PATH_INFO=",
      "PROJ_DATA=/usr/share/proj",
      "QUERY_STRING=MAP=%2Fa.map&X=1",
      "REMOTE_ADDR=127.0.0.1",
      "REMOTE_HOST=127.0.0.1",
      "REQUEST_METHOD=GET",
      "REQUEST_URI=/?MAP=%2Fa.map&X=1",
      "SCRIPT_FILENAME=/usr/bin/mapserv",
      "SCRIPT_NAME=/",
      "SERVER_NAME=localhost",
      "SERVER_PORT=80",
      "SERVER_PROTOCOL=HTTP/1.1",
      "SERVER_SOFTWARE=quorbel",
  };
  EXPECT_EQ(env, want);

  req = newCGIRequest("GET", "/", "127.0.0.1:7070");
  env = cgiEnv("/bin/x", *req, {});
  for (const char* e :
       {"SERVER_NAME=127.0.0.1", "SERVER_PORT=7070", "QUERY_STRING=", "REQUEST_URI=/"}) {
    EXPECT_NE(std::find(env.begin(), env.end(), e), env.end()) << e;
  }
}

TEST(CGIResponseTest, ParsesTheHeaderBlock) {
  struct Case {
    std::string output;
    int code;
    // The recorded header fields as headerText prints them. A Status line is missing from it, as
    // it only sets the code.
    std::string header;
    std::string body;
  };
  // Without a Status line the code is 200, or 302 when there is a Location; an explicit Status of
  // 200 wins over that 302. Names are matched without regard to case, so "X-A: 1" and "x-a:2"
  // merge into [1 2]. Values lose the blanks around them and are cut off at the first colon only,
  // so "a: b" stays whole. The first blank line ends the header block: the one inside the PNG row
  // belongs to the body.
  const Case cases[] = {
      {"Content-Type: image/png\r\n\r\n\x89PNG\r\n\r\nrest", 200, "map[Content-Type:[image/png]]",
       "\x89PNG\r\n\r\nrest"},
      {"Status: 404 Not Found\nContent-Type: text/plain\n\nnope", 404,
       "map[Content-Type:[text/plain]]", "nope"},
      {"Status: 201\r\nX-A: 1\r\nx-a:2\r\n\r\n", 201, "map[X-A:[1 2]]", ""},
      {"content-TYPE:   text/html \t\n\n<p>", 200, "map[Content-Type:[text/html]]", "<p>"},
      {"status: 500 Oops\n\nbad", 500, "map[]", "bad"},
      {"Location: /elsewhere\n\n", 302, "map[Location:[/elsewhere]]", ""},
      {"Status: 200 OK\nLocation: /x\n\n", 200, "map[Location:[/x]]", ""},
      {"X-Empty:\n\n", 200, "map[X-Empty:[]]", ""},
      {"Content-Type: a: b\n\n", 200, "map[Content-Type:[a: b]]", ""},
  };
  for (const auto& c : cases) {
    responseRecorder rec;
    auto err = parseCGIResponse(c.output, rec);
    ASSERT_FALSE(err.has_value()) << err->text() << " for " << c.output;
    EXPECT_EQ(rec.Code, c.code) << c.output;
    EXPECT_EQ(headerText(rec.HeaderMap), c.header) << c.output;
    EXPECT_EQ(rec.Body, c.body) << c.output;
  }
}

// An error must be found before anything is recorded: the code stays 0, the header map unset and
// the body empty. That leaves room for an error answer, as in the status 500 cases further down.
TEST(CGIResponseTest, InvalidHeaderBlocksRecordNothing) {
  // A header line with its line break is not yet a finished block, as the blank line is still to
  // come; output that begins with a blank line has a finished block without fields. A status needs
  // three digits with no leading zero, so 99, 2000 and 099 all fail.
  const std::pair<std::string, std::string> cases[] = {
      {"", "no end of header block in the program's output"},
      {"Content-Type: image/png\r\n", "no end of header block in the program's output"},
      {"Content-Type: image/png", "no end of header block in the program's output"},
      {"\r\n\r\nbody", "no header fields in the program's output"},
      {"\nbody", "no header fields in the program's output"},
      {"PNG data\n\n", "malformed header line \"PNG data\""},
      {" Content-Type: text/plain\n\n", "malformed header line \" Content-Type: text/plain\""},
      {": x\n\n", "malformed header line \": x\""},
      {"Content Type: x\n\n", "malformed header line \"Content Type: x\""},
      {"Status: OK\n\n", "invalid status \"OK\""},
      {"Status: 99\n\n", "invalid status \"99\""},
      {"Status: 2000\n\n", "invalid status \"2000\""},
      {"Status: 099 x\n\n", "invalid status \"099 x\""},
      {"Status:\n\n", "invalid status \"\""},
  };
  for (const auto& [output, want] : cases) {
    responseRecorder rec;
    auto err = parseCGIResponse(output, rec);
    ASSERT_TRUE(err.has_value()) << output;
    EXPECT_EQ(err->text(), want);
    EXPECT_EQ(rec.Code, 0) << output;
    EXPECT_FALSE(rec.HeaderMap.has_value()) << output;
    EXPECT_EQ(rec.Body, "") << output;
  }
}

// Runs the fake CGI program on a script ("raw\n...", "echo", ...) written
// as the mapfile it reads.
class RunCGITest : public ::testing::Test {
 protected:
  // Uses EXPECT_TRUE for the request because the fatal ASSERT macros return without a value and so
  // do not compile in a function that returns one.
  responseRecorder run(const std::string& script, const cgiOptions& options = {},
                       const std::string& bin = FAKE_CGI) {
    writeFile(tmp_ / "script.map", script);
    auto req = newCGIRequest("GET", "/?" + encodeQuery({{"MAP", tmp_ / "script.map"}}));
    EXPECT_TRUE(req.ok());
    responseRecorder rec;
    runCGI(bin, *req, dir_.empty() ? tmp_.path() : dir_, rec, options);
    return rec;
  }
  TempDir tmp_;
  // Working directory for the following runs, set before calling run; while it is empty, the
  // program runs in tmp_.
  std::string dir_;
};

TEST_F(RunCGITest, ProgramSeesTheRequestEnvironmentAndDirectory) {
  // The blank in the name shows that the directory reaches the child in one piece.
  std::filesystem::create_directories(tmp_ / "work dir");
  dir_ = tmp_ / "work dir";
  // Both variables are set in the test process itself, whose environment runCGI draws on. The
  // first has to be handed on, the second has to be held back.
  ScopedEnv config("MAPSERVER_CONFIG_FILE", tmp_ / "ms.conf");
  ScopedEnv secret("QUORBEL_TEST_SECRET", "must not pass");
  auto rec = run("echo\n");
  ASSERT_EQ(rec.Code, 200) << rec.Body;
  EXPECT_EQ(headerText(rec.HeaderMap), "map[Content-Type:[image/png]]");
  std::vector<std::string> lines;
  std::istringstream in(rec.Body);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // The "/" binds tighter than the "+", so this is "cwd=" followed by the complete path.
  EXPECT_TRUE(has("cwd=" + tmp_ / "work dir")) << rec.Body;
  EXPECT_TRUE(has("argc=1")) << rec.Body;
  EXPECT_TRUE(has("REQUEST_METHOD=GET")) << rec.Body;
  EXPECT_TRUE(has("QUERY_STRING=" + encodeQuery({{"MAP", tmp_ / "script.map"}}))) << rec.Body;
  EXPECT_TRUE(has("MAPSERVER_CONFIG_FILE=" + tmp_ / "ms.conf")) << rec.Body;
  // Looks for the name anywhere in a line, so the variable would be noticed under a changed value
  // as well.
  for (const auto& l : lines) EXPECT_EQ(l.find("QUORBEL_TEST_SECRET"), std::string::npos) << l;
}

TEST_F(RunCGITest, AnswersAreRecorded) {
  // The first line, "raw", is the order to the fake program; what follows it is sent unchanged and
  // is the CGI answer under test.
  auto rec =
      run("raw\nStatus: 503 Busy\r\nContent-Type: text/plain\r\nRetry-After: 1\r\n\r\nlater");
  EXPECT_EQ(rec.Code, 503);
  EXPECT_EQ(headerText(rec.HeaderMap), "map[Content-Type:[text/plain] Retry-After:[1]]");
  EXPECT_EQ(rec.Body, "later");
  EXPECT_TRUE(rec.Flushed);
}

TEST_F(RunCGITest, FailedRunsAreStatus500WithTheReason) {
  const std::string fake = FAKE_CGI;
  struct Case {
    const char* name;
    std::string script;
    cgiOptions options;
    std::string bin;
    std::string dir;
    std::string body;
  };
  cgiOptions quick;
  // The sleep script takes a minute, so with 300 ms the row can only get its expected text from
  // the timeout.
  quick.timeout = std::chrono::milliseconds(300);
  cgiOptions small;
  // The matching row sends 1000 body bytes after its header, well over this limit.
  small.maxOutput = 100;
  // An empty dir selects the fixture's temporary directory. The program file doubles as a
  // directory in one row: it exists, so the reason must be "not a directory" and not "no such file
  // or directory". Signal 6 is the SIGABRT raised by abort.
  const Case cases[] = {
      {"no header block",
       "raw\n\x89PNG",
       {},
       fake,
       "",
       "cgi: no end of header block in the program's output"},
      {"no output", "raw\n", {}, fake, "", "cgi: no end of header block in the program's output"},
      {"missing program",
       "echo\n",
       {},
       tmp_ / "missing",
       "",
       "cgi: start " + tmp_ / "missing" + ": no such file or directory"},
      {"missing directory",
       "echo\n",
       {},
       fake,
       tmp_ / "missing",
       "cgi: start " + fake + ": chdir " + tmp_ / "missing" + ": no such file or directory"},
      {"directory that is a file",
       "echo\n",
       {},
       fake,
       fake,
       "cgi: start " + fake + ": chdir " + fake + ": not a directory"},
      {"too slow", "sleep\n", quick, fake, "", "cgi: " + fake + " timed out after 300 ms"},
      {"too much", "raw\nContent-Type: image/png\n\n" + std::string(1000, 'x'), small, fake, "",
       "cgi: output of " + fake + " exceeds 100 bytes"},
      // Its image may be cut short: never an answer.
      {"crash after the header", "crash\n", {}, fake, "", "cgi: " + fake + " failed: signal 6"},
  };
  for (const auto& c : cases) {
    dir_ = c.dir;
    auto rec = run(c.script, c.options, c.bin);
    EXPECT_EQ(rec.Code, 500) << c.name;
    EXPECT_EQ(rec.Body, c.body) << c.name;
    // The unset map shows that no field of a failed program's own header, such as the image type
    // sent before the crash, slips into the error answer.
    EXPECT_FALSE(rec.HeaderMap.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace quorbel::render
