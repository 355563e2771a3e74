// The real quorbeld with the real plug-in beside it, serving a copy of the
// bundled example on a loopback port: what a user of the preview sees.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "cmd/quorbel-mapnik/test_support.h"
#include "cmd/quorbeld/test_support.h"
#include "http/test_client.h"
#include "render/mapnik.h"
#include "render/test_support.h"

namespace quorbel::cmd::mapnikplugin {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using render::testing::TempDir;
using render::testing::writeFile;

extern "C" char** environ;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The example's data as shapefiles, with a project copy around them; empty
// when ogr2ogr failed, else the directory.
std::string prepareTown(const std::string& styles) {
  fs::create_directories(styles);
  fs::copy(QUORBEL_SOURCE_DIR "/examples/town", styles + "/town", fs::copy_options::recursive);
  for (const char* layer : {"water", "roads", "places"}) {
    std::string data = styles + "/town/data/" + layer;
    std::string cmd = "ogr2ogr -f 'ESRI Shapefile' '" + data + ".shp' '" + data + ".geojson' 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return styles + "/town";
}

// quorbeld as a process on a free loopback port; killed at the end.
class Server {
 public:
  // env: the variables added to this process's environment (without the
  // PROJ setting, which the plug-in must make for itself).
  Server(const std::string& root, const std::vector<std::string>& extraEnv) : root_(root) {
    port_ = quorbeld::testsupport::FreePort();
    std::vector<std::string> args = {QUORBELD_EXE, "-config", root + "/quorbeld.tml", "-listen",
                                     "127.0.0.1:" + std::to_string(port_)};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (!s.starts_with("PROJ_USE_PROJ4_INIT_RULES=") && !s.starts_with("MAPSERVER_CONFIG_FILE="))
        env.push_back(s);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargs, cenv;
    for (auto& a : args) cargs.push_back(a.data());
    for (auto& e : env) cenv.push_back(e.data());
    cargs.push_back(nullptr);
    cenv.push_back(nullptr);
    const std::string out = root + "/stdout", err = root + "/stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (::chdir(root.c_str()) != 0) ::_exit(126);
      ::execve(cargs[0], cargs.data(), cenv.data());
      ::_exit(127);
    }
  }
  ~Server() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  bool WaitServing() {
    for (int i = 0; i < 400; ++i) {
      if (!http::testing::Fetch(port_, "GET", "/api/v1/projects").error) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  http::testing::Reply Get(const std::string& target) {
    return http::testing::Fetch(port_, "GET", target);
  }
  std::string Log() const { return readFile(root_ + "/stderr"); }

  // The plug-in that this server started, or -1.
  pid_t PluginPid() const {
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
      if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
      std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
      // pid (comm) state ppid ...
      size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.find("(quorbel-mapnik)") == std::string::npos)
        continue;
      if (std::stol(stat.substr(close + 4)) == pid_) found = std::stoi(e->d_name);
    }
    if (d) closedir(d);
    return found;
  }

 private:
  std::string root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Spherical Mercator, as the style's "+init=epsg:3857".
double mercX(double lon) { return lon * 20037508.342789244 / 180; }
double mercY(double lat) { return std::log(std::tan((90 + lat) * M_PI / 360)) * 6378137; }

// A 256x256 tile over the whole town, square in Mercator, and where places
// of the example fall on it.
struct Tile {
  double minx, miny, maxx, maxy;
  std::string bbox() const {
    char b[160];
    std::snprintf(b, sizeof b, "%.3f,%.3f,%.3f,%.3f", minx, miny, maxx, maxy);
    return b;
  }
  std::pair<int, int> pixel(double lon, double lat) const {
    return {int((mercX(lon) - minx) / (maxx - minx) * 256),
            int((maxy - mercY(lat)) / (maxy - miny) * 256)};
  }
};

Tile townTile() {
  double cx = mercX(13.41), cy = mercY(52.507), half = (mercX(13.43) - mercX(13.39)) / 2;
  return {cx - half, cy - half, cx + half, cy + half};
}

struct Sample {
  const char* what;
  double lon, lat;
  RGB colour;
};

// Away from roads, markers and labels. The park is drawn at 0.8 opacity
// over the land colour.
const Sample kSamples[] = {
    {"land", 13.393, 52.513, {0xf2, 0xef, 0xe9}},
    {"lake", 13.403, 52.5165, {0x9f, 0xc4, 0xe7}},
    {"park", 13.4205, 52.5015, {209, 232, 175}},
};

// Problems with an answered tile: empty when it shows the samples.
std::string checkTile(const http::testing::Reply& r, const std::string& kind, int tol) {
  if (r.status != 200) return "status " + std::to_string(r.status) + ": " + r.body;
  if (r.Header("Content-Type") != "image/png") return "content type " + r.Header("Content-Type");
  if (Kind(r.body) != kind) return "kind " + Kind(r.body) + ", want " + kind;
  auto im = Decode(r.body);
  if (!im || im->width() != 256 || im->height() != 256) return "not a 256x256 image";
  std::string problems;
  const Tile t = townTile();
  for (const Sample& s : kSamples) {
    auto [x, y] = t.pixel(s.lon, s.lat);
    RGB got = Pixel(*im, x, y);
    if (!Near(got, s.colour, tol)) problems += std::string(s.what) + " is " + Text(got) + "; ";
  }
  return problems;
}

// The FORMAT values of the three encodings, what they answer, and how far
// their colours may stray.
const struct {
  std::string format, kind;
  int tol;
} kFormats[] = {
    {"image/png", "png palette", 6},
    {"image/png%3B%20mode%3D24bit", "png rgba", 2},
    {"image/jpeg", "jpeg", 10},
};

// The example's fonts, for both renderers.
const std::string kFonts = "/usr/share/fonts/truetype/dejavu";

class WithQuorbeld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QUORBELD_EXE) || !fs::exists(PLUGIN_EXE)) GTEST_SKIP() << "programs not built";
    town_ = prepareTown(root_.path() + "/styles");
    if (town_.empty()) GTEST_SKIP() << "ogr2ogr (gdal-bin) cannot make the example's shapefiles";
    writeFile(root_ / "quorbeld.tml", "styles_dir = \"" + root_.path() + "/styles\"\n" +
                                          "out_dir = \"" + root_.path() + "/out\"\n" +
                                          "[mapnik]\nfont_dirs = [\"" + kFonts + "\"]\n");
    writeFile(root_ / "ms.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n");
    fs::create_directories(root_ / "app");
    server_ = std::make_unique<Server>(
        root_.path(),
        std::vector<std::string>{"MAPSERVER_CONFIG_FILE=" + root_.path() + "/ms.conf"});
    ASSERT_TRUE(server_->WaitServing()) << server_->Log();
  }

  static std::string mapTarget(const std::string& format, const std::string& extra = "") {
    return "/api/v1/map?WIDTH=256&HEIGHT=256&BBOX=" + townTile().bbox() + "&FORMAT=" + format +
           "&base=town&mml=project.mml" + extra;
  }

  TempDir root_;
  std::string town_;
  std::unique_ptr<Server> server_;
};

TEST_F(WithQuorbeld, TheDefaultBuilderDrawsTheStyleInEveryFormat) {
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.format);
    auto r = server_->Get(mapTarget(c.format));
    EXPECT_EQ(checkTile(r, c.kind, c.tol), "") << server_->Log();
  }
  const std::string log = server_->Log();
  EXPECT_NE(log.find("Mapnik plugin available\n"), std::string::npos) << log;
}

TEST_F(WithQuorbeld, ThePluginsAnswerSelectsTheMapnik3Dialect) {
  // The dialects differ in a layer's zoom limits only.
  writeFile(town_ + "/zoomed.mml", R"({"Stylesheet": ["zoomed.mss"], "Layer": [
    {"id": "water", "geometry": "polygon", "srs": "+proj=longlat +datum=WGS84 +no_defs",
     "Datasource": {"type": "shape", "file": "data/water.shp"}}]})");
  writeFile(town_ + "/zoomed.mss", "#water[zoom >= 10] { polygon-fill: #00f; }\n");
  auto r = server_->Get("/api/v1/map?WIDTH=256&HEIGHT=256&BBOX=" + townTile().bbox() +
                        "&base=town&mml=zoomed.mml");
  ASSERT_EQ(r.status, 200) << r.body << server_->Log();
  std::string xml;
  for (const auto& e : fs::directory_iterator(root_ / "out")) {
    if (e.path().extension() == ".xml") xml = readFile(e.path());
  }
  EXPECT_NE(xml.find("maximum-scale-denominator=\""), std::string::npos) << xml;
}

TEST_F(WithQuorbeld, SyntaxErrorAnswersItsPosition) {
  writeFile(town_ + "/broken.mss", "#water {\n  polygon-fill: #fff\n  line-width 2;\n}\n");
  auto r = server_->Get(mapTarget("image/png", "&mss=broken.mss"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(
      std::regex_match(r.body, std::regex(".* in " + town_ + "/broken.mss line: 3 col: \\d+\n")))
      << r.body;
}

TEST_F(WithQuorbeld, MissingDataFileAnswersMapniksError) {
  const std::string style = root_ / "gone.xml";
  writeFile(style,
            "<Map srs=\"+init=epsg:3857\"><Layer name=\"l\"><Datasource>"
            "<Parameter name=\"type\">shape</Parameter>"
            "<Parameter name=\"file\">" +
                root_.path() +
                "/gone.shp</Parameter>"
                "</Datasource></Layer></Map>");
  // Through the server, which logs the plug-in's text and answers the
  // internal error; and the same call on the channel itself.
  auto r = server_->Get("/api/v1/map?WIDTH=256&HEIGHT=256&BBOX=0,0,1,1&FILE=" + style);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "internal error");
  auto plugin = render::startMapnik(PLUGIN_EXE);
  ASSERT_TRUE(plugin.ok()) << plugin.error().text();
  auto direct = (*plugin)->Render(style, {256, 256, {0, 0, 1, 1}, 3857, "png256"});
  ASSERT_FALSE(direct.ok());
  const std::string text = direct.error().text();
  EXPECT_NE(text.find(root_.path() + "/gone.shp"), std::string::npos) << text;
  EXPECT_NE(server_->Log().find(text + "\n"), std::string::npos) << server_->Log();
}

TEST_F(WithQuorbeld, KilledPluginFailsMapnikButNotMapServer) {
  ASSERT_EQ(checkTile(server_->Get(mapTarget("image/png")), "png palette", 6), "");
  pid_t plugin = server_->PluginPid();
  ASSERT_GT(plugin, 0) << "no plug-in below the server";
  ASSERT_EQ(::kill(plugin, SIGKILL), 0);
  // The channel notices the end at once; the first call after it may still
  // be on its way when it does, so a few attempts are allowed.
  http::testing::Reply r;
  for (int i = 0; i < 50; ++i) {
    r = server_->Get(mapTarget("image/png"));
    if (server_->Log().find("rpc: connection shut down") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "internal error");
  const std::string log = server_->Log();
  // The reason depends on which end noticed first: the reader (the
  // program's end) or a call's write (a broken pipe).
  EXPECT_NE(log.find("rpc: connection shut down ("), std::string::npos) << log;
  auto ms = server_->Get(mapTarget("image/png", "&RENDERER=mapserver"));
  ASSERT_EQ(ms.status, 200) << ms.body << server_->Log();
  EXPECT_EQ(Kind(ms.body).substr(0, 3), "png");
}

TEST_F(WithQuorbeld, FiftyConcurrentRequestsAreAllAnswered) {
  constexpr int kRequests = 50;
  std::vector<std::string> problems(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      const auto& f = kFormats[i % 3];
      problems[i] = checkTile(server_->Get(mapTarget(f.format)), f.kind, f.tol);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(problems[i], "") << "request " << i;
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
