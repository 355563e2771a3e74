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
  // The old value is copied because setenv may invalidate the pointer from getenv. A variable that
  // was unset leaves old_ empty, and the destructor then removes it rather than setting it to "".
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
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
// The zoom filter gives the Mapnik 3 test a scale limit to look for in the written XML.
const char* kStyle =
    "Map { background-color: #ffffff; }\n#roads[zoom>=2] { line-color: #ff0000; line-width: 4; }\n";
// The line runs across the middle of the box 0,0,2000,1000 that MapThroughMapServer requests.
const char* kRoads = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {},
   "geometry": {"type": "LineString", "coordinates": [[0, 500], [2000, 500]]}}]})";

// Each test gets its own directory tree, router and server, so stored files and log lines do not
// carry over from one test to the next. SetUp only writes files; a test calls start() itself,
// after adding any file or environment variable of its own.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    styles_ = root_.path() + "/styles";
    out_ = root_.path() + "/out";
    project_ = kProjectTemplate;
    // Three is the length of "DIR", which occurs once in the template.
    project_.replace(project_.find("DIR"), 3, styles_ + "/demo");
    WriteText(styles_ + "/demo/p.mml", project_);
    WriteText(styles_ + "/demo/s.mss", kStyle);
    WriteText(styles_ + "/demo/roads.geojson", kRoads);
    WriteText(root_.path() + "/app/index.html", "<p>editor</p>");
    // The pattern "." matches any map file name, so mapserv accepts maps in the temporary
    // directory. Only the MapServer test points the environment at this file.
    WriteText(root_.path() + "/ms.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n");
    // Nothing here creates out_; the tests rely on makeState to make it.
    WriteText(root_.path() + "/quorbeld.tml",
              "styles_dir = \"" + styles_ + "\"\nout_dir = \"" + out_ + "\"\n");
  }

  void TearDown() override {
    // The pointer is null when start() gave up early. Stopping here, while all members still
    // exist, matters because the log callback uses mu_ and access_, which are declared after
    // server_ and so destroyed before it.
    if (server_) server_->Stop();
  }

  // Start-up as the program runs it, with the Mapnik plug-in stand-in on
  // the search path when asked.
  void start(const std::string& builder = "mapnik", bool plugin = false) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    if (plugin) {
      std::filesystem::create_directories(root_.path() + "/bin");
      // The link carries the name that is searched for, and its directory goes first on PATH so
      // that it wins over an installed plug-in.
      std::filesystem::create_symlink(FAKE_PLUGIN, root_.path() + "/bin/quorbel-mapnik");
      path = root_.path() + "/bin:" + path;
    }
    // PATH is changed only until start() returns, which covers the plug-in lookup in makeState but
    // not later requests.
    ScopedEnv searchPath("PATH", path);
    Flags f;
    f.config = root_.path() + "/quorbeld.tml";
    f.builder = builder;
    // No function to arm, so the test process keeps its own interrupt handling.
    auto st = makeState(f, nullptr);
    ASSERT_TRUE(st.ok()) << st.error().text();
    state_ = *st;
    ASSERT_FALSE(registerRoutes(router_, state_, root_.path() + "/app"));
    server_ = std::make_unique<http::Server>(
        http::AccessLog(router_.AsHandler(), [this](std::string_view line) {
          // Log lines may arrive on a server thread while the test reads them; accessLog() copies
          // the text under the same lock.
          std::lock_guard<std::mutex> l(mu_);
          access_ += line;
        }));
    // Port 0 lets the system choose, so the real number can be asked for only after listening has
    // begun.
    ASSERT_FALSE(server_->Listen("127.0.0.1:0"));
    server_->Start();
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  // The next message, or "" when none comes within the limit.
  static std::string receive(WSClient& ws, std::chrono::milliseconds limit) {
    namespace beast = boost::beast;
    beast::flat_buffer buf;
    // The read runs on the socket's own io_context. A timeout and a closed connection both end as
    // "", so callers that poll simply ask again.
    auto ec = http::testing::RunFor(
        static_cast<boost::asio::io_context&>(ws.stream().get_executor().context()),
        [&](auto done) { ws.stream().async_read(buf, std::move(done)); }, limit);
    if (ec) return "";
    return beast::buffers_to_string(buf.data());
  }

  std::string accessLog() {
    std::lock_guard<std::mutex> l(mu_);
    return access_;
  }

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
  // Routes match whole paths: a slash too many or too few, as in "/quorbel" or "/api/v1/map/", is
  // not found rather than redirected.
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
  EXPECT_EQ(doc["projects"][0]["base"], "demo");
  EXPECT_EQ(doc["projects"][0]["mml"], "p.mml");
  EXPECT_EQ(doc["projects"][0]["available_mss"], nlohmann::json::array({"s.mss"}));

  // No settings file exists yet, but p.mml does, so the route answers with an empty object.
  auto none = Fetch(port_, "GET", "/api/v1/projects/demo/p.qbp");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{}\n");
  auto post = Fetch(port_, "POST", "/api/v1/projects/demo/p.qbp", {}, "{\"zoom\":4}");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "");
  // The bytes come back as sent, without being reformatted.
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/demo/p.qbp").body, "{\"zoom\":4}");
  auto mml = Fetch(port_, "GET", "/api/v1/projects/demo/p.mml");
  EXPECT_EQ(mml.status, 200);
  EXPECT_EQ(mml.body, project_);
  // The parser refuses the body before the rename, so the stored project is unchanged, and the
  // answer does not reveal the parse error.
  auto refused = Fetch(port_, "POST", "/api/v1/projects/demo/p.mml", {}, "{broken");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "internal error");
  EXPECT_EQ(ReadText(styles_ + "/demo/p.mml"), project_);
}

TEST_F(ServerTest, TraversalNeverReachesOutside) {
  // Lies one level above the styles directory, exactly where "../secret.mml" would lead if the
  // path check let it through.
  WriteText(root_.path() + "/secret.mml", "{\"Name\": \"secret\"}");
  start();
  // Covers plain dots, an encoded slash, encoded dots, two levels up from a real project, and a
  // doubled slash before an absolute path.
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
    // The word must not appear at all, neither as file content nor as an echoed path.
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
    // A redirect to the cleaned path is an acceptable answer, so it is followed to see where it
    // ends.
    if (r.status == 301) {
      // The cleaned path leads nowhere either.
      auto again = c.Get(r.Header("Location"));
      EXPECT_NE(again.status, 200) << r.Header("Location");
      EXPECT_EQ(again.body.find("secret"), std::string::npos);
    }
    auto post = Fetch(port_, "POST", target, {}, "{\"Name\": \"x\"}");
    EXPECT_NE(post.status, 200);
  }
  // The refused uploads above must also have left the outside file as it was.
  EXPECT_EQ(ReadText(root_.path() + "/secret.mml"), "{\"Name\": \"secret\"}");
}

// Width and height of a PNG image from its header chunk.
std::pair<int, int> pngSize(const std::string& png) {
  // The number is stored high byte first: 00 00 00 C8 gives 200. Each byte is cast to unsigned
  // first, because a negative char would be sign-extended and spoil the higher bits.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // The size ends at byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type, then 4
  // each for width and height. Shorter or foreign data gives {0, 0}, which matches no expected
  // size.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(ServerTest, MapThroughMapServer) {
  // Has to outlive the request below, not just start(), because mapserv reads the variable when it
  // runs.
  ScopedEnv conf("MAPSERVER_CONFIG_FILE", root_.path() + "/ms.conf");
  start("mapserver");
  if (!state_->mapserverRenderer) GTEST_SKIP() << "mapserv (Debian cgi-mapserver) is not installed";
  EXPECT_EQ(state_->defaultMaker, &builder::mapserver::Maker);
  // The box is 2000 by 1000 and the image 200 by 100, so both have the same 2:1 shape.
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=200&HEIGHT=100&BBOX=0,0,2000,1000&FORMAT=image/png"
                 "&base=demo&mml=p.mml");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "image/png");
  EXPECT_EQ(pngSize(r.body), std::make_pair(200, 100));
  // The style was built into the output directory.
  bool built = false;
  for (const auto& e : std::filesystem::directory_iterator(out_)) {
    built |= e.path().filename().string().starts_with("quorbel-style-") &&
             e.path().extension() == ".map";
  }
  EXPECT_TRUE(built);
}

TEST_F(ServerTest, PluginAnsweringMapnik3SelectsTheMapnik3Dialect) {
  // Asks for "mapnik2" on purpose: the plug-in's answer, not the name, must decide the dialect.
  start("mapnik2", /*plugin=*/true);
  ASSERT_TRUE(state_->mapnikRenderer) << "the plug-in stand-in did not start";
  EXPECT_EQ(state_->mapnikMaker, &builder::mapnik::Maker3);
  EXPECT_EQ(state_->defaultMaker, &builder::mapnik::Maker3);
  auto r = Fetch(port_, "GET",
                 "/api/v1/map?WIDTH=10&HEIGHT=20&BBOX=0,0,1,1&FORMAT=image/jpeg&mml=demo/p.mml");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "image/png");
  auto arg = nlohmann::json::parse(r.body.substr(10));
  // The "image/" prefix is dropped on the way to the renderer.
  EXPECT_EQ(arg["Req"]["Format"], "jpeg");
  const std::string xml = ReadText(arg["Mapfile"]);
  // The [zoom>=2] filter must reach the style file as a scale denominator and not as a zoom
  // attribute.
  EXPECT_NE(xml.find("scale-denominator=\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("zoom=\""), std::string::npos) << xml;
}

TEST_F(ServerTest, ChangesReportBuildsAndErrors) {
  start();
  WSClient ws;
  // Connect returns an error code, so false means that the handshake succeeded.
  ASSERT_FALSE(ws.Connect(port_, "/api/v1/changes?base=demo&mml=p.mml&renderer=mapserver"));
  // The first message comes without any change on disk.
  std::string first = receive(ws, std::chrono::seconds(10));
  ASSERT_FALSE(first.empty());
  auto m = nlohmann::json::parse(first);
  EXPECT_TRUE(m.contains("updated_at")) << first;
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
  // Waits at most about 20 seconds, skipping empty results and unrelated messages.
  for (int i = 0; i < 20 && err.find("full_error") == std::string::npos; ++i)
    err = receive(ws, std::chrono::seconds(1));
  ASSERT_NE(err.find("full_error"), std::string::npos) << err;
  auto e = nlohmann::json::parse(err);
  EXPECT_EQ(e["filename"], styles_ + "/demo/s.mss");
  EXPECT_EQ(e["line"], 1);
  // Column 22 is the semicolon where a value should stand: "#roads { " fills columns 1 to 9,
  // "line-color:" 10 to 20, and a space 21.
  EXPECT_EQ(e["column"], 22);

  // A style error must not end the watch: the repaired file has to bring a normal update on the
  // same connection.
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
  // Taking the first message before writing keeps it apart from the one that the write causes.
  ASSERT_FALSE(receive(ws, std::chrono::seconds(10)).empty());
  // The content is the same as before; rewriting the file is enough to count as a change.
  WriteText(styles_ + "/demo/p.mml", project_);
  std::string m;
  for (int i = 0; i < 20 && m.find("\"updated_mml\":true") == std::string::npos; ++i)
    m = receive(ws, std::chrono::seconds(1));
  EXPECT_NE(m.find("\"updated_mml\":true"), std::string::npos) << m;
}

TEST_F(ServerTest, ChangesWithoutProjectCloseAtOnce) {
  start();
  // No project at all, a parameter name in the wrong case, and a path that leaves the styles
  // directory.
  for (const char* target :
       {"/api/v1/changes", "/api/v1/changes?MML=demo/p.mml", "/api/v1/changes?mml=../secret.mml"}) {
    SCOPED_TRACE(target);
    WSClient ws;
    // The handshake still succeeds; the refusal shows only as a close with no message before it.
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
  auto j = nlohmann::json::parse(m);
  ASSERT_TRUE(j.contains("error")) << m;
  // The message has to name the missing file so that the editor's user can tell what was not
  // found.
  EXPECT_NE(j["error"].get<std::string>().find("absent.mml"), std::string::npos) << m;
  // Nothing further comes, and the editor may close at any time.
  EXPECT_EQ(receive(ws, std::chrono::milliseconds(300)), "");
  EXPECT_FALSE(ws.Close());
}

TEST_F(ServerTest, HandshakeWithoutOriginIsRefused) {
  start();
  WSClient ws;
  // Passing nullopt sends no Origin header, and the server answers 403 instead of upgrading the
  // connection.
  auto ec = ws.Connect(port_, "/api/v1/changes?mml=demo/p.mml", std::nullopt);
  EXPECT_TRUE(ec);
  EXPECT_EQ(ws.status(), 403);
}

}  // namespace
}  // namespace quorbel::quorbeld
