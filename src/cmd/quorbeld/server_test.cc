// The server assembled as at start-up and served on 127.0.0.1 with a free
// port: routes, listing and storage, map images through MapServer's CGI
// program and the test stand-in of the Mapnik plug-in, change messages.
#include "cmd/quorbeld/server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "cmd/quorbeld/test_support.h"
#include "http/access_log.h"
#include "http/server.h"
#include "http/test_client.h"

namespace quorbel::quorbeld {
namespace {

using http::testing::Client;
using http::testing::Fetch;
using http::testing::WSClient;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before setenv(), which may invalidate the pointer getenv() returned.
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  // A variable that was unset is removed again rather than left empty, since programs may treat
  // the two differently.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The data file is named by its absolute path: the MapServer writer hands
// OGR names to mapserv as written, and mapserv runs in the output directory.
const char* kProjectTemplate = R"({"Name": "demo", "Stylesheet": ["s.mss"], "Layer": [
  {"id": "roads", "geometry": "linestring", "srs": "+init=epsg:3857",
   "Datasource": {"type": "ogr", "file": "DIR/roads.geojson", "layer": "roads", "srid": 3857}}]})";
// The zoom condition is there to make the two Mapnik dialects differ in their output;
// PluginAnsweringMapnik3SelectsTheMapnik3Dialect looks for it in the built file.
const char* kStyle =
    "Map { background-color: #ffffff; }\n#roads[zoom>=2] { line-color: #ff0000; line-width: 4; }\n";
// A horizontal line at half the height of the box 0,0,2000,1000 that MapThroughMapServer asks for.
const char* kRoads = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {},
   "geometry": {"type": "LineString", "coordinates": [[0, 500], [2000, 500]]}}]})";

// Runs the server inside the test process on a temporary tree with one project, demo/p.mml.
// SetUp() only writes files; a test calls start() itself, after changing the configuration or
// environment as it needs. The access log is collected in memory, so tests can compare it with the
// answers they got.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    styles_ = root_.path() + "/styles";
    out_ = root_.path() + "/out";
    project_ = kProjectTemplate;
    // Replaces the three letters DIR by the project's directory. The finished text stays in
    // project_, and later tests compare the stored file with it to show that nothing was changed.
    project_.replace(project_.find("DIR"), 3, styles_ + "/demo");
    WriteText(styles_ + "/demo/p.mml", project_);
    WriteText(styles_ + "/demo/s.mss", kStyle);
    WriteText(styles_ + "/demo/roads.geojson", kRoads);
    WriteText(root_.path() + "/app/index.html", "<p>editor</p>");
    // Used only by tests that point MAPSERVER_CONFIG_FILE at it. The pattern "." matches any map
    // file path, including those in the temporary directory.
    WriteText(root_.path() + "/ms.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n");
    WriteText(root_.path() + "/quorbeld.tml",
              "styles_dir = \"" + styles_ + "\"\nout_dir = \"" + out_ + "\"\n");
  }

  void TearDown() override {
    // The log sink uses mu_ and access_, which are declared after server_ and so destroyed before
    // it. The server must therefore be stopped here and not left to its destructor. It is null
    // when start() failed early or was not called.
    if (server_) server_->Stop();
  }

  // Start-up as the program runs it, with the Mapnik plug-in stand-in on
  // the search path when asked.
  void start(const std::string& builder = "mapnik", bool plugin = false) {
    Flags f;
    f.builder = builder;
    start(f, plugin);
  }

  void start(Flags f, bool plugin, const PluginLimits& pluginLimits = {},
             const std::function<void(http::Limits&)>& limit = nullptr) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    if (plugin) {
      std::filesystem::create_directories(root_.path() + "/bin");
      // Throws if the link is already there, so a test can start with the plug-in once.
      std::filesystem::create_symlink(FAKE_PLUGIN, root_.path() + "/bin/quorbel-mapnik");
      path = root_.path() + "/bin:" + path;
    }
    // Lasts until start() returns, which is long enough because makeState() looks for the
    // renderers. Later requests run with the former PATH.
    ScopedEnv searchPath("PATH", path);
    // The configuration path and the address are set here whatever the caller put into f; the
    // other flags are kept.
    f.config = root_.path() + "/quorbeld.tml";
    // With port 0 the system picks a free port, which is known only after Listen().
    f.listen = "127.0.0.1:0";
    // No interrupt callback, so the test process keeps its own handling of SIGINT.
    auto st = makeState(f, nullptr, pluginLimits);
    ASSERT_TRUE(st.ok()) << st.error().text();
    state_ = *st;
    ASSERT_FALSE(registerRoutes(router_, state_, root_.path() + "/app"));
    // Connections may be served on other threads than the test's, hence the lock here and in
    // accessLog().
    auto sink = [this](std::string_view line) {
      std::lock_guard<std::mutex> l(mu_);
      access_ += line;
    };
    http::Limits limits = serverLimits(f);
    // Runs after the flags are applied, so a test can override any limit, including the body
    // limit.
    if (limit) limit(limits);
    server_ = std::make_unique<http::Server>(http::AccessLog(guarded(f, router_.AsHandler()), sink),
                                             limits);
    // Requests refused by the server itself do not pass through the AccessLog handler; this sends
    // their lines to the same sink.
    server_->OnRefused(http::AccessLogger(sink));
    ASSERT_FALSE(server_->Listen(f.listen));
    server_->Start();
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  // The next message, or "" when none comes within the limit.
  static std::string receive(WSClient& ws, std::chrono::milliseconds limit) {
    namespace beast = boost::beast;
    beast::flat_buffer buf;
    // The client's stream runs on its own io_context, which RunFor needs in order to stop waiting
    // at the limit. The executor hands out the base class, hence the cast.
    auto ec = http::testing::RunFor(
        static_cast<boost::asio::io_context&>(ws.stream().get_executor().context()),
        [&](auto done) { ws.stream().async_read(buf, std::move(done)); }, limit);
    // A closed connection and a timeout look the same to the caller. Tests that must tell them
    // apart read from the client directly.
    if (ec) return "";
    return beast::buffers_to_string(buf.data());
  }

  std::string accessLog() {
    // Returns a copy made under the lock, as requests may still be adding lines.
    std::lock_guard<std::mutex> l(mu_);
    return access_;
  }

  // Declared first and so destroyed last, after everything that may still use files below it.
  TempDir root_;
  std::string styles_, out_, project_;
  std::shared_ptr<maps::quorbeld> state_;
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  int port_ = 0;
  std::mutex mu_;
  std::string access_;
};

TEST_F(ServerTest, RoutesAndRedirect) {
  start();
  auto root = Fetch(port_, "GET", "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.Header("Location"), "/quorbel/");
  auto app = Fetch(port_, "GET", "/quorbel/");
  EXPECT_EQ(app.status, 200);
  EXPECT_EQ(app.body, "<p>editor</p>");
  // Paths must match exactly: a slash too many or too few leads to the same 404 as an unknown
  // name, not to a redirect.
  for (const char* target :
       {"/quorbel", "/api/v1/projects/", "/api/v1", "/api/v1/nothing", "/api/v1/map/"}) {
    SCOPED_TRACE(target);
    auto r = Fetch(port_, "GET", target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
  }
  // Every request is logged in the Common Log Format.
  EXPECT_NE(accessLog().find("\"GET / HTTP/1.1\" 302 "), std::string::npos) << accessLog();
}

TEST_F(ServerTest, ListsAndStoresProjects) {
  start();
  auto list = Fetch(port_, "GET", "/api/v1/projects");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  auto doc = nlohmann::json::parse(list.body);
  ASSERT_EQ(doc["projects"].size(), 1u);
  EXPECT_EQ(doc["projects"][0]["name"], "demo");
  // The project's directory relative to the styles directory; together with mml it names the file,
  // as in the base and mml parameters of the other routes.
  EXPECT_EQ(doc["projects"][0]["base"], "demo");
  EXPECT_EQ(doc["projects"][0]["mml"], "p.mml");
  EXPECT_EQ(doc["projects"][0]["available_mss"], nlohmann::json::array({"s.mss"}));

  // A project without a settings file gives an empty JSON object and not a 404, so the editor can
  // load a new project.
  auto none = Fetch(port_, "GET", "/api/v1/projects/demo/p.qbp");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{}\n");
  auto post = Fetch(port_, "POST", "/api/v1/projects/demo/p.qbp", {}, "{\"zoom\":4}");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/demo/p.qbp").body, "{\"zoom\":4}");
  auto mml = Fetch(port_, "GET", "/api/v1/projects/demo/p.mml");
  EXPECT_EQ(mml.status, 200);
  // The file comes back byte for byte, not parsed and written anew.
  EXPECT_EQ(mml.body, project_);
  // Text that is not JSON is turned down, and the check below shows that the stored project
  // survives. The client sees a fixed text without the reason.
  auto refused = Fetch(port_, "POST", "/api/v1/projects/demo/p.mml", {}, "{broken");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "internal error");
  EXPECT_EQ(ReadText(styles_ + "/demo/p.mml"), project_);
}

TEST_F(ServerTest, TraversalNeverReachesOutside) {
  // Placed directly beside the styles directory, so that a single ".." that got through would
  // reach it.
  WriteText(root_.path() + "/secret.mml", "{\"Name\": \"secret\"}");
  start();
  for (const char* target : {
           "/api/v1/projects/../secret.mml",
           "/api/v1/projects/..%2Fsecret.mml",
           "/api/v1/projects/%2E%2E/secret.mml",
           "/api/v1/projects/demo/..%2F..%2Fsecret.mml",
           "/api/v1/projects//etc/passwd.mml",
       }) {
    SCOPED_TRACE(target);
    Client c(port_);
    auto r = c.Get(target);
    EXPECT_NE(r.status, 200) << r.body;
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
    // A path with dot segments or double slashes may be answered with a redirect to its cleaned
    // form, so the target of that redirect has to be tried as well.
    if (r.status == 301) {
      // The cleaned path leads nowhere either.
      auto again = c.Get(r.Header("Location"));
      EXPECT_NE(again.status, 200) << r.Header("Location");
      EXPECT_EQ(again.body.find("secret"), std::string::npos);
    }
    auto post = Fetch(port_, "POST", target, {}, "{\"Name\": \"x\"}");
    // The refusal may be a redirect, a 404 or an error depending on the spelling, so only success
    // is ruled out. The last check of the test shows that no POST changed the file.
    EXPECT_NE(post.status, 200);
  }
  EXPECT_EQ(ReadText(root_.path() + "/secret.mml"), "{\"Name\": \"secret\"}");
}

// Width and height of a PNG image from its header chunk.
std::pair<int, int> pngSize(const std::string& png) {
  // Big-endian, as PNG stores its numbers: 00 00 00 C8 gives 200. The casts matter where char is
  // signed, since C8 would otherwise be extended to a negative number.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type and 4 each for width
  // and height, which puts the two numbers at 16 and 20. Anything shorter or without the signature
  // gives 0 by 0, which no test expects.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(ServerTest, MapThroughMapServer) {
  // Kept for the whole test, because mapserv is run again for the request and takes the variable
  // from this process.
  ScopedEnv conf("MAPSERVER_CONFIG_FILE", root_.path() + "/ms.conf");
  start("mapserver");
  if (!state_->mapserverRenderer) GTEST_SKIP() << "mapserv (Debian cgi-mapserver) is not installed";
  EXPECT_EQ(state_->defaultMaker, &builder::mapserver::Maker);
  // 2000 by 1000 units on 200 by 100 pixels keeps the proportions at 10 units a pixel, so the
  // image size need not be adjusted.
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=200&HEIGHT=100&BBOX=0,0,2000,1000&FORMAT=image/png"
                 "&base=demo&mml=p.mml");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "image/png");
  EXPECT_EQ(pngSize(r.body), std::make_pair(200, 100));
  // The style was built into the output directory.
  bool built = false;
  // Both the prefix and the extension are checked: the prefix marks a built style, and .map tells
  // the MapServer format from Mapnik's .xml.
  for (const auto& e : std::filesystem::directory_iterator(out_)) {
    built |= e.path().filename().string().starts_with("quorbel-style-") &&
             e.path().extension() == ".map";
  }
  EXPECT_TRUE(built);
}

TEST_F(ServerTest, PluginAnsweringMapnik3SelectsTheMapnik3Dialect) {
  start("mapnik2", /*plugin=*/true);
  ASSERT_TRUE(state_->mapnikRenderer) << "the plug-in stand-in did not start";
  EXPECT_EQ(state_->mapnikMaker, &builder::mapnik::Maker3);
  EXPECT_EQ(state_->defaultMaker, &builder::mapnik::Maker3);
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=10&HEIGHT=20&BBOX=0,0,1,1&FORMAT=image/jpeg&mml=demo/p.mml");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "image/png");
  auto arg = nlohmann::json::parse(r.body.substr(10));
  EXPECT_EQ(arg["Req"]["Format"], "jpeg");
  const std::string xml = ReadText(arg["Mapfile"]);
  // The two dialects are told apart by how they write the zoom condition of kStyle: the Mapnik 3
  // writer uses a scale-denominator attribute, and no zoom attribute may remain.
  EXPECT_NE(xml.find("scale-denominator=\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("zoom=\""), std::string::npos) << xml;
}

TEST_F(ServerTest, ChangesReportBuildsAndErrors) {
  start();
  WSClient ws;
  ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml&renderer=mapserver"));
  // The first message comes without any change on disk.
  std::string first = receive(ws, std::chrono::seconds(10));
  ASSERT_FALSE(first.empty());
  auto m = nlohmann::json::parse(first);
  EXPECT_TRUE(m.contains("updated_at")) << first;
  // A first build is no change of the project file, so the editor is not told to load it again.
  EXPECT_EQ(m["updated_mml"], false) << first;
  // renderer=mapserver built the MapServer style.
  bool mapfile = false;
  for (const auto& e : std::filesystem::directory_iterator(out_))
    mapfile |= e.path().extension() == ".map";
  EXPECT_TRUE(mapfile);

  // What the editor sends is read and dropped, however long.
  ASSERT_FALSE(ws.Send(std::string(100000, 'x')));

  WriteText(styles_ + "/demo/s.mss", "#roads { line-color: ; }\n");
  std::string err;
  // Other messages may come first, or none for a while, so up to 20 messages or one-second waits
  // are gone through before the test gives up.
  for (int i = 0; i < 20 && err.find("full_error") == std::string::npos; ++i)
    err = receive(ws, std::chrono::seconds(1));
  ASSERT_NE(err.find("full_error"), std::string::npos) << err;
  auto e = nlohmann::json::parse(err);
  EXPECT_EQ(e["filename"], styles_ + "/demo/s.mss");
  EXPECT_EQ(e["line"], 1);
  EXPECT_EQ(e["column"], 22);

  // The session must outlive an error: the same connection reports the repaired style.
  WriteText(styles_ + "/demo/s.mss", kStyle);
  std::string fixed;
  for (int i = 0; i < 20 && fixed.find("updated_at") == std::string::npos; ++i)
    fixed = receive(ws, std::chrono::seconds(1));
  EXPECT_NE(fixed.find("updated_at"), std::string::npos) << fixed;
  EXPECT_FALSE(ws.Close());
}

TEST_F(ServerTest, ChangesOfTheProjectFileSayUpdatedMML) {
  start();
  WSClient ws;
  ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?mml=demo/p.mml"));
  ASSERT_FALSE(receive(ws, std::chrono::seconds(10)).empty());
  // The same text is written again, so it is the write that counts and not a difference in
  // content.
  WriteText(styles_ + "/demo/p.mml", project_);
  std::string m;
  // A message about a build may come before the one with the flag set, so the loop waits for the
  // flag and not just for any message.
  for (int i = 0; i < 20 && m.find("\"updated_mml\":true") == std::string::npos; ++i)
    m = receive(ws, std::chrono::seconds(1));
  EXPECT_NE(m.find("\"updated_mml\":true"), std::string::npos) << m;
}

// The handshake itself succeeds in these cases; the server then ends the connection without a
// message. The second target shows that the parameter name is case-sensitive, the third that a
// path leaving the styles directory counts as no project.
TEST_F(ServerTest, ChangesWithoutProjectCloseAtOnce) {
  start();
  for (const char* target :
       {"/api/v1/changes", "/api/v1/changes?MML=demo/p.mml", "/api/v1/changes?mml=../secret.mml"}) {
    SCOPED_TRACE(target);
    WSClient ws;
    ASSERT_FALSE(ws.Connect(port_, target));
    std::string got;
    auto ec = ws.Receive(got);
    EXPECT_TRUE(ec) << "a message arrived: " << got;
    EXPECT_EQ(got, "");
  }
}

TEST_F(ServerTest, ChangesOfAMissingProjectReportTheWatchError) {
  start();
  WSClient ws;
  ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?mml=absent.mml"));
  std::string m = receive(ws, std::chrono::seconds(10));
  // If no message came, m is empty and parse() throws, which fails the test.
  auto j = nlohmann::json::parse(m);
  ASSERT_TRUE(j.contains("error")) << m;
  EXPECT_NE(j["error"].get<std::string>().find("absent.mml"), std::string::npos) << m;
  // Nothing further comes, and the editor may close at any time.
  EXPECT_EQ(receive(ws, std::chrono::milliseconds(300)), "");
  EXPECT_FALSE(ws.Close());
}

TEST_F(ServerTest, HandshakeWithoutOriginIsRefused) {
  start();
  WSClient ws;
  // nullopt leaves the Origin header out. A plain POST without Origin is accepted in
  // CrossSiteRequestsAreRefused, so the WebSocket route is the stricter of the two.
  auto ec = ws.Connect(port_, "/api/v1/changes?mml=demo/p.mml", std::nullopt);
  EXPECT_TRUE(ec);
  EXPECT_EQ(ws.status(), 403);
}

// Log lines written to standard error while the scope lasts.
class StderrLines {
 public:
  StderrLines() { ::testing::internal::CaptureStderr(); }
  // Ends the capture when a failed ASSERT left the test before Take(). GoogleTest allows one
  // capture of standard error at a time, so one left open would break the next test that needs it.
  ~StderrLines() {
    if (!done_) ::testing::internal::GetCapturedStderr();
  }
  std::string Take() {
    // Set so that the destructor does not end the capture a second time; Take() can therefore be
    // called once.
    done_ = true;
    return ::testing::internal::GetCapturedStderr();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

 private:
  bool done_ = false;
};

TEST_F(ServerTest, CrossSiteRequestsAreRefused) {
  start();
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  const std::string qbp = "/api/v1/projects/demo/p.qbp";
  using H = std::vector<std::pair<std::string, std::string>>;
  // Begins after start(), so start-up lines are not part of the text counted below.
  StderrLines log;
  const struct {
    const char* name;
    std::string method, target;
    H headers;
    int status;
  } cases[] = {
      // What any web page can make a browser send without asking.
      {"simple POST from another site", "POST", qbp,
       H{{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}}, 403},
      {"POST from a sandboxed page", "POST", qbp, H{{"Origin", "null"}}, 403},
      {"POST of a project from another site", "POST", "/api/v1/projects/demo/p.mml",
       H{{"Origin", "http://evil.example"}}, 403},
      // DNS rebinding: the page's own name now resolves to the server.
      {"listing under a foreign name", "GET", "/api/v1/projects",
       H{{"Host", "evil.example:" + std::to_string(port_)}}, 403},
      {"listing under a foreign port", "GET", "/api/v1/projects",
       H{{"Host", "127.0.0.1:" + std::to_string(port_ + 1)}}, 403},
      // The editor's own pages and clients that are no browser.
      {"POST from the server's own page", "POST", qbp, H{{"Origin", self}}, 200},
      {"POST without Origin", "POST", qbp, H{}, 200},
      {"listing under localhost", "GET", "/api/v1/projects",
       H{{"Host", "localhost:" + std::to_string(port_)}}, 200},
      {"listing under [::1]", "GET", "/api/v1/projects",
       H{{"Host", "[::1]:" + std::to_string(port_)}}, 200},
  };
  int refusals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, since the accepted POSTs replace it and a later refusal is
    // judged by this text.
    WriteText(styles_ + "/demo/p.qbp", "{\"zoom\":1}");
    auto r = Fetch(port_, c.method, c.target, c.headers, "{\"evil\":1}");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 403) {
      refusals++;
      // The status alone would not show that the handler was kept from running, so the files are
      // compared too.
      EXPECT_EQ(ReadText(styles_ + "/demo/p.qbp"), "{\"zoom\":1}");
      EXPECT_EQ(ReadText(styles_ + "/demo/p.mml"), project_);
    } else if (c.method == "POST") {
      EXPECT_EQ(ReadText(styles_ + "/demo/p.qbp"), "{\"evil\":1}");
    }
  }

  // The WebSocket: another site's page gets no handshake and no message.
  for (std::optional<std::string> origin :
       {std::optional<std::string>("http://evil.example"), std::optional<std::string>()}) {
    SCOPED_TRACE(origin.value_or("no Origin"));
    WSClient ws;
    // Connect() reports the failed handshake as an error; the HTTP status behind it is then read
    // from the client.
    EXPECT_TRUE(ws.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml", origin));
    EXPECT_EQ(ws.status(), 403);
    refusals++;
  }
  // Connecting without an origin argument uses the client's default, which the server takes as its
  // own page. This shows that the refusals above are not caused by the route itself.
  WSClient own;
  ASSERT_FALSE(own.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml"));
  EXPECT_NE(receive(own, std::chrono::seconds(10)).find("updated_at"), std::string::npos);
  EXPECT_FALSE(own.Close());

  const std::string lines = log.Take();
  // Five refused table cases and two refused handshakes make seven lines, one for each, and none
  // for the accepted requests.
  EXPECT_EQ(StderrLines::Count(lines, " refused "), size_t(refusals)) << lines;
  EXPECT_NE(lines.find("Origin \"http://evil.example\" is not this server"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Host \"evil.example:"), std::string::npos) << lines;
  // Refusals are requests like any other in the access log.
  EXPECT_NE(accessLog().find("\"POST /api/v1/projects/demo/p.qbp HTTP/1.1\" 403 "),
            std::string::npos)
      << accessLog();
}

TEST_F(ServerTest, BodiesOverTheLimitAreRefusedWhateverTheirEncoding) {
  Flags f;
  // 65536 bytes instead of the default 8 MiB, which keeps the bodies small.
  f.maxBody = 64 << 10;
  start(f, false);
  const std::string target = "/api/v1/projects/demo/p.qbp";
  // A settings file of exactly the limit is taken.
  std::string fits = "{\"pad\":\"" + std::string(f.maxBody - 10, 'x') + "\"}";
  // The JSON around the padding takes 10 characters, 8 before and 2 after, so 65526 times x makes
  // 65536 bytes, the largest body still accepted.
  ASSERT_EQ(fits.size(), f.maxBody);
  EXPECT_EQ(Fetch(port_, "POST", target, {}, fits).status, 200);
  EXPECT_EQ(ReadText(styles_ + "/demo/p.qbp"), fits);

  const std::string big = "{\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
  const std::string head =
      "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // Announces no total length, so the server can notice the excess only while reading. The 1048586
  // bytes become 128 chunks of 8192, written as hexadecimal 2000, and a last one of 10, written as
  // a.
  for (size_t at = 0; at < big.size(); at += 8192) {
    std::string piece = big.substr(at, 8192);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  // A chunk of size zero ends the body, which makes the request well formed apart from its size.
  chunked += "0\r\n\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"announced", head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big},
      // Refused on the header alone: the body need not come at all.
      {"announced, never sent", head + "Content-Length: 314572800\r\n\r\n"},
      {"announced, waiting for 100-continue",
       head + "Content-Length: 314572800\r\nExpect: 100-continue\r\n\r\n"},
      {"chunked", chunked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    // The bytes go out as written, because two of the cases announce a body that does not follow.
    std::string answer = client.Raw(c.bytes);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 Payload Too Large\r\n")) << answer.substr(0, 80);
    // The settings file stored by the accepted request must still be whole, so no refused body was
    // written even in part.
    EXPECT_EQ(ReadText(styles_ + "/demo/p.qbp"), fits);
  }
  // One line for each of the four refusals. The accepted POST to the same target is logged with
  // 200 and does not match.
  EXPECT_EQ(StderrLines::Count(accessLog(), "\"POST " + target + " HTTP/1.1\" 413 "), 4u)
      << accessLog();
}

// Reads from the connection until the server ends it; false when it is
// still open after the limit.
bool endedByServer(Client& c, std::string& got, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    char chunk[4096];
    size_t n = 0;
    // Each read gets just the time left until the deadline, so many small reads cannot stretch the
    // whole wait.
    auto ec = http::testing::RunFor(
        c.ioc(),
        [&](auto done) {
          c.socket().async_read_some(boost::asio::buffer(chunk),
                                     [&n, done](boost::system::error_code e, size_t k) mutable {
                                       n = k;
                                       done(e);
                                     });
        },
        deadline - std::chrono::steady_clock::now());
    // Added before the error is looked at, so bytes that came with the end of the connection are
    // not lost to the caller.
    got.append(chunk, n);
    // A timeout means that the server still holds the connection. Any other error, such as end of
    // file or a reset, counts as the server ending it.
    if (ec == boost::asio::error::timed_out) return false;
    if (ec) return true;
  }
  return false;
}

TEST_F(ServerTest, SlowClientsAreBoundedInTimeAndNumber) {
  constexpr size_t kCap = 8, kSlow = 24;
  start(Flags{}, false, {}, [](http::Limits& l) {
    l.max_connections = kCap;
    l.header_time = std::chrono::milliseconds(500);
    l.body_time = std::chrono::milliseconds(500);
  });
  // Three times the cap of clients that send half a request and stall.
  std::vector<std::unique_ptr<Client>> slow;
  for (size_t i = 0; i < kSlow; ++i) {
    auto c = std::make_unique<Client>(port_);
    ASSERT_FALSE(c->error());
    // The + signs belong to the second string alone. Odd clients therefore stop in the middle of
    // the Host line and run into header_time; even ones send a complete header and one of 100
    // announced body bytes, and run into body_time.
    c->Write(i % 2 ? "GET /api/v1/projects HTTP/1.1\r\nHost: 127.0.0.1:"
                   : "POST /api/v1/projects/demo/p.qbp HTTP/1.1\r\nContent-Length: 100\r\n"
                     "Host: 127.0.0.1:" +
                         std::to_string(port_) + "\r\n\r\n{");
    slow.push_back(std::move(c));
  }
  // Others are served meanwhile.
  auto list = Fetch(port_, "GET", "/api/v1/projects");
  EXPECT_EQ(list.status, 200) << list.error.message();
  // Every slow client is ended by the server, without an answer: closed for
  // a newcomer, or once its time is up; an idle connection as well.
  slow.push_back(std::make_unique<Client>(port_));
  for (size_t i = 0; i < slow.size(); ++i) {
    SCOPED_TRACE(i);
    std::string got;
    // Ten seconds is far above the two limits of 500 ms, so a slow machine does not fail the test,
    // while a connection that is held on to still does.
    EXPECT_TRUE(endedByServer(*slow[i], got, std::chrono::seconds(10)));
    EXPECT_EQ(got, "");
  }
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects").status, 200);
}

// The descriptors of this process.
size_t openDescriptors() {
  // The directory iterator has a descriptor open itself and counts it. That happens in both counts
  // that are compared, so it cancels out.
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

TEST_F(ServerTest, EndedConnectionsReleaseTheirDescriptors) {
  start();
  // A first session opens what stays open for good (the cache's state).
  {
    WSClient ws;
    ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml"));
    ASSERT_FALSE(receive(ws, std::chrono::seconds(10)).empty());
    EXPECT_FALSE(ws.Close());
  }
  // Also opens whatever the first plain request needs, so that it is part of the count before the
  // sessions.
  ASSERT_EQ(Fetch(port_, "GET", "/api/v1/projects").status, 200);
  // The count once it is down to limit, or after a few seconds.
  auto settled = [&](size_t limit) {
    size_t n = openDescriptors();
    // At most 100 waits of 50 ms, about five seconds, because the server closes its side shortly
    // after the client does.
    for (int i = 0; i < 100 && n > limit; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      n = openDescriptors();
    }
    return n;
  };
  // Gives the first two connections time to go away. A count taken too early would be too high and
  // could hide a leak.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const size_t before = openDescriptors();
  constexpr int kSessions = 30;
  // With 30 sessions and 30 plain requests, even one descriptor kept by each would stand out
  // clearly from the count before.
  for (int i = 0; i < kSessions; ++i) {
    WSClient ws;
    ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml"));
    ASSERT_FALSE(receive(ws, std::chrono::seconds(10)).empty());
    EXPECT_FALSE(ws.Close());
    EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects").status, 200);
  }
  // Nothing is held once the sessions are over, without waiting for the
  // next connection to arrive.
  EXPECT_LE(settled(before), before);
}

TEST_F(ServerTest, APluginThatNeverAnswersStallsNeitherStartNorServing) {
  // Two font directories, so that a second RegisterFonts call would be due after the first has
  // used up the time.
  WriteText(root_.path() + "/quorbeld.tml", "styles_dir = \"" + styles_ + "\"\nout_dir = \"" +
                                                out_ + "\"\n[Mapnik]\nfont_dirs = [\"" +
                                                root_.path() + "/f1\", \"" + root_.path() +
                                                "/f2\"]\n");
  ScopedEnv mode("QUORBEL_FAKE_PLUGIN_MODE", "hang");
  ScopedEnv calls("QUORBEL_FAKE_PLUGIN_LOG", root_.path() + "/calls");
  PluginLimits limits;
  limits.startup = std::chrono::milliseconds(300);
  limits.call = std::chrono::milliseconds(300);
  StderrLines log;
  start(Flags{}, /*plugin=*/true, limits);
  // The renderer is kept although it missed the start-up limit, so a plug-in that is merely slow
  // to start can still be used later.
  ASSERT_TRUE(state_->mapnikRenderer);
  // Without an answer to Is3, the Mapnik 2 dialect.
  EXPECT_EQ(state_->mapnikMaker, &builder::mapnik::Maker2);
  // Asks for mapnik by name. The render call is made and given up after limits.call, so the client
  // gets an error instead of waiting without end.
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=10&HEIGHT=10&BBOX=0,0,1,1&RENDERER=mapnik&mml=demo/p.mml");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "internal error");
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("Mapnik plugin: no answer at start-up within 300 ms"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("rpc: call Mapnik.Render timed out after 300 ms"), std::string::npos)
      << lines;
  // The time was spent on the first call; the others were not made.
  const std::string sent = ReadText(root_.path() + "/calls");
  // f1 took the whole 300 ms, so neither f2 nor Is3 was sent to the plug-in.
  EXPECT_EQ(StderrLines::Count(sent, "Mapnik.RegisterFonts"), 1u) << sent;
  EXPECT_EQ(StderrLines::Count(sent, "Mapnik.Is3"), 0u) << sent;
}

TEST_F(ServerTest, AStyleFileThatIsGoneIsBuiltAgain) {
  start("mapnik", /*plugin=*/true);
  ASSERT_TRUE(state_->mapnikRenderer);
  const std::string target = "/api/v1/map?WIDTH=10&HEIGHT=10&BBOX=0,0,1,1&mml=demo/p.mml";
  auto first = Fetch(port_, "GET", target);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string style = nlohmann::json::parse(first.body.substr(10))["Mapfile"];
  // Removed behind the cache's back, as a clean-up of the output directory might do. The project's
  // sources are unchanged, so only the missing file can cause the new build.
  ASSERT_TRUE(std::filesystem::remove(style));
  auto again = Fetch(port_, "GET", target);
  ASSERT_EQ(again.status, 200) << again.body;
  // The rebuilt style goes to the same path as before.
  EXPECT_EQ(nlohmann::json::parse(again.body.substr(10))["Mapfile"], style);
  EXPECT_TRUE(std::filesystem::exists(style));
}

TEST_F(ServerTest, TheListingShowsWhatTheOtherRoutesServe) {
  WriteText(root_.path() + "/outside/away.mml", "{\"Name\": \"away\"}");
  // Two ways out of the styles directory by symbolic link: a linked project file and a linked
  // directory. Both lead to a valid project, so nothing but its location can keep it from the
  // list.
  std::filesystem::create_symlink(root_.path() + "/outside/away.mml", styles_ + "/away.mml");
  std::filesystem::create_directory_symlink(root_.path() + "/outside", styles_ + "/elsewhere");
  // Valid location but invalid JSON: the project is left out and named in the log, and the listing
  // still succeeds for the others.
  WriteText(styles_ + "/broken/b.mml", "{not json");
  start();
  StderrLines log;
  auto list = Fetch(port_, "GET", "/api/v1/projects");
  ASSERT_EQ(list.status, 200) << list.body;
  auto doc = nlohmann::json::parse(list.body);
  ASSERT_EQ(doc["projects"].size(), 1u) << list.body;
  EXPECT_EQ(doc["projects"][0]["name"], "demo");
  // What the listing leaves out, the project route refuses as well.
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/away.mml").status, 404);
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/elsewhere/away.mml").status, 404);
  EXPECT_NE(log.Take().find("error parsing " + styles_ + "/broken/b.mml: "), std::string::npos);
}

TEST_F(ServerTest, RequestTextCannotForgeLogLines) {
  start();
  StderrLines log;
  // Decoded, the name holds a line feed followed by what looks like a log line's date, then a
  // carriage return and an escape sequence for terminals.
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=1&HEIGHT=1&BBOX=0,0,1,1"
                 "&mml=x%0A2026/12/31%2000:00:00%20FAKE.mml%0D%1B[2J");
  EXPECT_EQ(r.status, 500);
  const std::string lines = log.Take();
  // The control characters must not appear raw in the log; the last check shows them written out
  // as \n, \r and \x1b, so the whole name stays on one line.
  EXPECT_EQ(lines.find("\n2026/12/31 00:00:00 FAKE"), std::string::npos) << lines;
  EXPECT_EQ(lines.find('\r'), std::string::npos) << lines;
  EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
  EXPECT_NE(lines.find("x\\n2026/12/31 00:00:00 FAKE.mml\\r\\x1b[2J"), std::string::npos) << lines;
}

TEST_F(ServerTest, AMissingWorkingDirectoryOfMapServerIsNamed) {
  start("mapserver");
  if (!state_->mapserverRenderer) GTEST_SKIP() << "mapserv (Debian cgi-mapserver) is not installed";
  StderrLines log;
  // The directory is not created. mapserv runs in the directory of the map file, so the request
  // fails at the change of directory, and the log must name that step and the path.
  const std::string missing = root_.path() + "/gone";
  auto r =
      Fetch(port_, "GET", "/api/v1/map?WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&FILE=" + missing + "/s.map");
  EXPECT_EQ(r.status, 500);
  const std::string lines = log.Take();
  EXPECT_NE(lines.find(": chdir " + missing + ": no such file or directory"), std::string::npos)
      << lines;
}

}  // namespace
}  // namespace quorbel::quorbeld
