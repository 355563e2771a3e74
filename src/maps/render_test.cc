// The map image route over a real build cache, with the render tests'
// stand-ins for the Mapnik plug-in and MapServer's CGI program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "maps/handler.h"

namespace quorbel::maps {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "maps-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside t, and canonical then resolves any link in the temporary
    // directory's own path, so path() is the real location.
    path_ = std::filesystem::canonical(::mkdtemp(t.data())).string();
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// The stylesheet name is relative, so every directory holding this project needs its own s.mss.
// The layer id "roads" is what the "#roads" rule in kStyle selects.
const char* kProject = R"({"Name": "t", "Stylesheet": ["s.mss"], "Layer": [
  {"id": "roads", "geometry": "linestring", "srs": "+init=epsg:3857",
   "Datasource": {"type": "postgis", "table": "roads", "dbname": "gis"}}]})";
const char* kStyle = "#roads { line-color: #f00; line-width: 2; }\n";

// Sets up a styles directory with one good and two broken projects, plus a build cache writing to
// a second directory. GoogleTest makes a new fixture for every test, so each starts with an empty
// output directory and without a renderer; tests that need one set it before calling get().
class MapRouteTest : public ::testing::Test {
 protected:
  MapRouteTest() {
    writeText(styles_.path() + "/p.mml", kProject);
    writeText(styles_.path() + "/s.mss", kStyle);
    writeText(styles_.path() + "/bad/p.mml", kProject);
    writeText(styles_.path() + "/bad/s.mss", "#roads { line-color: ; }\n");
    // nowhere.shp is never written, so this project fails on its data file although its style is
    // valid.
    writeText(styles_.path() + "/missing/p.mml",
              R"({"Name": "m", "Stylesheet": ["s.mss"], "Layer": [{"id": "roads",
                  "Datasource": {"type": "shape", "file": "nowhere.shp"}}]})");
    writeText(styles_.path() + "/missing/s.mss", kStyle);
    state_.config.StylesDir = styles_.path();
    // The cache's callback holds this copy, so StylesDir has to be set before it is taken; later
    // changes to state_.config do not reach the callback.
    config::Quorbel conf = state_.config;
    state_.builderCache = std::make_shared<builder::Cache>([conf] { return conf.Locator(); });
    // Built styles land apart from the sources, so tests can count them or check that there are
    // none.
    state_.builderCache->SetDestination(out_.path());
    state_.mapnikMaker = &builder::mapnik::Maker2;
    state_.defaultMaker = &builder::mapnik::Maker2;
  }

  // Runs the route on the query; logs lands in log_.
  http::Response get(const std::string& query) {
    http::Request req;
    req.method = "GET";
    // The same text is supplied twice: raw_query is what the size, box and format are parsed from,
    // and form is where mml, mss and base are looked up.
    req.raw_query = query;
    req.path = "/api/v1/map";
    req.target = req.path + "?" + query;
    auto values = http::ParseQuery(query);
    // If the query cannot be parsed, query and form stay empty and the route still gets the raw
    // text.
    if (values) {
      req.query = *values;
      req.form = *values;
    }
    http::Response resp;
    ::testing::internal::CaptureStderr();
    state_.render(resp, req);
    // Ends the capture begun before render() and replaces the log of the previous call, so log_
    // must be checked before the next get().
    log_ = ::testing::internal::GetCapturedStderr();
    return resp;
  }

  void startPlugin() {
    auto m = render::startMapnik(FAKE_PLUGIN);
    // A failed ASSERT leaves only this helper, not the test that called it, so mapnikRenderer then
    // stays unset.
    ASSERT_TRUE(m.ok()) << m.error().text();
    state_.mapnikRenderer = *m;
  }

  // The JSON argument the fake plug-in received, from its answer.
  static nlohmann::json pluginArgument(const std::string& body) {
    EXPECT_TRUE(body.starts_with("\x89PNG"));
    // The JSON starts after the first ten bytes of the fake image; an error page in place of an
    // image fails the check above first.
    return nlohmann::json::parse(body.substr(10));
  }

  static void expectPlainError(const http::Response& r, int status, const std::string& text) {
    EXPECT_EQ(r.status, status);
    // The plain answers end in a newline that the expected text leaves out. Internal errors have
    // neither that newline nor headers, which is how the two kinds are told apart.
    EXPECT_EQ(r.body, text + "\n");
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
  }

  static void expectInternalError(const http::Response& r) {
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "internal error");
    EXPECT_TRUE(r.headers.fields().empty());
  }

  // Members are destroyed in reverse order, so state_ with its cache and renderers goes before the
  // directories it uses are deleted.
  TempDir styles_, out_;
  quorbeld state_;
  std::string log_;
};

// Valid size and box without any project, so each test adds the mml or FILE it needs.
const std::string kSize = "WIDTH=256&HEIGHT=128&BBOX=0,0,1000,500";

TEST_F(MapRouteTest, ParameterErrorsArePlainAnswers) {
  auto r = get("WIDTH=0&HEIGHT=1&BBOX=0,0,1,1&mml=p.mml");
  expectPlainError(r, 500, "Invalid parameter 'WIDTH=0'");
  EXPECT_NE(log_.find("Invalid parameter 'WIDTH=0'\n"), std::string::npos) << log_;
  // The project is named but the size is not: parameter errors are reported ahead of anything
  // about the project.
  expectPlainError(get("mml=p.mml"), 500, "Missing parameter 'WIDTH'");
}

TEST_F(MapRouteTest, MissingProjectIsABadRequest) {
  expectPlainError(get(kSize), 400, "missing mml param");
  // The log line is a little longer than the answer, with "in request" added.
  EXPECT_NE(log_.find("missing mml param in request\n"), std::string::npos) << log_;
  // MML in another letter case is not the form value "mml".
  expectPlainError(get(kSize + "&MML=p.mml"), 400, "missing mml param");
}

TEST_F(MapRouteTest, BuildErrorsReachTheEditor) {
  auto r = get(kSize + "&mml=p.mml&base=bad");
  EXPECT_EQ(r.status, 500);
  // Only the end of the message is compared: file, line and column, which lead to the ";" after
  // "line-color:".
  EXPECT_TRUE(r.body.ends_with(" in " + styles_.path() + "/bad/s.mss line: 1 col: 22\n")) << r.body;
  auto m = get(kSize + "&mml=p.mml&base=missing");
  EXPECT_EQ(m.status, 500);
  // A missing data file is reported by name instead of leaving a style that fails later.
  EXPECT_TRUE(m.body.starts_with("missing files: [")) << m.body;
  EXPECT_NE(m.body.find("nowhere.shp"), std::string::npos) << m.body;
  auto none = get(kSize + "&mml=absent.mml");
  EXPECT_EQ(none.status, 500);
  EXPECT_NE(none.body.find("absent.mml"), std::string::npos) << none.body;
}

TEST_F(MapRouteTest, PathsOutsideTheStylesDirectoryAreRefused) {
  for (const char* q :
       {"&mml=../p.mml", "&mml=/etc/passwd", "&base=..&mml=p.mml", "&mml=p.mml&mss=../x.mss"}) {
    SCOPED_TRACE(q);
    auto r = get(kSize + q);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body.starts_with("path outside the styles directory: ")) << r.body;
  }
  // The refusal comes before any build, so nothing may have been written.
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(MapRouteTest, MissingRenderersAreInternalErrors) {
  // No renderer is ever set here, so the log line tells which one the route chose: the one named
  // by RENDERER, or the default when the name is absent or not recognized.
  const struct {
    const char* query;
    const builder::MapMaker* defaultMaker;
    const char* log;
  } cases[] = {
      {"&RENDERER=mapserver", &builder::mapnik::Maker2, "mapserver not initialized"},
      {"&renderer=mapnik", &builder::mapserver::Maker, "mapnik not initialized"},
      {"", &builder::mapnik::Maker2, "mapnik not initialized"},
      {"", &builder::mapserver::Maker, "mapserver not initialized"},
      // The value's letter case counts: this is no renderer name.
      {"&RENDERER=Mapnik", &builder::mapserver::Maker, "mapserver not initialized"},
      {"&RENDERER=MapServer", &builder::mapnik::Maker2, "mapnik not initialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    state_.defaultMaker = c.defaultMaker;
    auto r = get(kSize + "&mml=p.mml" + c.query);
    expectInternalError(r);
    EXPECT_NE(log_.find(std::string(c.log) + "\n"), std::string::npos) << log_;
  }
  // Each writer kind built its style once.
  EXPECT_EQ(std::filesystem::exists(out_.path()), true);
  // Three of the six requests go to each maker, yet one file of each kind is left, so repeated
  // requests reuse the built style. It also shows that the style is built before the missing
  // renderer is noticed.
  size_t xml = 0, map = 0;
  for (const auto& e : std::filesystem::directory_iterator(out_.path())) {
    // The comparison adds 1 when it is true and 0 otherwise.
    xml += e.path().extension() == ".xml";
    map += e.path().extension() == ".map";
  }
  EXPECT_EQ(xml, 1u);
  EXPECT_EQ(map, 1u);
}

TEST_F(MapRouteTest, PluginRendersTheBuiltStyle) {
  startPlugin();
  auto r =
      get("width=300&height=200&bbox=-1.5,2,3,4e3&FORMAT=image/jpeg&renderer=mapnik&mml=p.mml");
  ASSERT_EQ(r.status, 200) << r.body << log_;
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/png");
  // The length must be that of the body actually sent.
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(r.body.size()));
  auto arg = pluginArgument(r.body);
  // The style path shows that the plug-in was handed the file just built in the output directory.
  const std::string mapfile = arg["Mapfile"];
  EXPECT_EQ(std::filesystem::path(mapfile).parent_path(), out_.path());
  EXPECT_TRUE(std::filesystem::path(mapfile).filename().string().starts_with("quorbel-style-"));
  EXPECT_EQ(std::filesystem::path(mapfile).extension(), ".xml");
  EXPECT_EQ(arg["Req"]["Width"], 300);
  EXPECT_EQ(arg["Req"]["Height"], 200);
  // The text "-1.5,2,3,4e3" arrives as numbers, with 4e3 as 4000.
  EXPECT_EQ(arg["Req"]["BBOX"], nlohmann::json::array({-1.5, 2, 3, 4000}));
  EXPECT_EQ(arg["Req"]["EPSGCode"], 3857);
  // The plug-in gets the mapped name; the answer is still image/png.
  EXPECT_EQ(arg["Req"]["Format"], "jpeg");
}

TEST_F(MapRouteTest, FileWinsAndNothingIsBuilt) {
  startPlugin();
  // absent.mml would give status 500 if it were built, so the 200 shows that FILE took its place.
  auto r = get(kSize + "&FILE=/elsewhere/style.xml&mml=absent.mml");
  ASSERT_EQ(r.status, 200) << r.body << log_;
  EXPECT_EQ(pluginArgument(r.body)["Mapfile"], "/elsewhere/style.xml");
  EXPECT_EQ(pluginArgument(r.body)["Req"]["Format"], "png256");
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(MapRouteTest, PluginFailureIsAnInternalError) {
  // The variable is set only around the start of the plug-in, so it is in place when the plug-in
  // starts and does not carry over to later tests.
  setenv("QUORBEL_FAKE_PLUGIN_MODE", "errors", 1);
  startPlugin();
  unsetenv("QUORBEL_FAKE_PLUGIN_MODE");
  auto r = get(kSize + "&mml=p.mml");
  // The plug-in's own message goes to the log, while the answer keeps its fixed text.
  expectInternalError(r);
  EXPECT_NE(log_.find("fake plugin: Mapnik.Render failed"), std::string::npos) << log_;
}

TEST_F(MapRouteTest, MapServerGetsTheFormatAsSent) {
  state_.mapserverRenderer = std::make_shared<render::MapServer>(FAKE_CGI);
  state_.defaultMaker = &builder::mapserver::Maker;
  // Giving FILE an existing map file skips the build, so only the hand-over to the CGI program is
  // tested.
  const std::string echo = styles_.path() + "/echo.map";
  writeText(echo, "echo\n");
  const struct {
    std::string query;
    // The closing "&" pins the end of the value, so "FORMAT=&" proves it is empty instead of the
    // default png256. The 24-bit name arrives whole, encoded again with "+" for the blank, where
    // the Mapnik plug-in would get png32.
    std::string format;  // as it reaches the CGI query
  } cases[] = {
      {"", "FORMAT=&"},
      {"&FORMAT=image/png%3B%20mode%3D24bit", "FORMAT=image%2Fpng%3B+mode%3D24bit&"},
      {"&format=image/jpeg", "FORMAT=image%2Fjpeg&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = get(kSize + "&FILE=" + echo + c.query);
    ASSERT_EQ(r.status, 200) << r.body << log_;
    EXPECT_EQ(r.headers.Get("Content-Type"), "image/png");
    // The fake program's answer holds the query string it received, so the body can be searched
    // for it.
    EXPECT_NE(r.body.find("QUERY_STRING="), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.format), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("WIDTH=256"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace quorbel::maps
