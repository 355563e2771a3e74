// The editor in a real browser: quorbeld serves a copy of the bundled
// example and the editor beside the program; headless Chromium opens it, and
// the checks read what the browser drew (screenshots) and shows (its DOM)
// while the example's style sheets change on disk. MapServer draws the maps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "browser/chromium.h"
#include "browser/png.h"
#include "cmd/quorbeld/program_support.h"
#include "cmd/quorbeld/test_support.h"
#include "render/exec_lookup.h"

namespace quorbel::quorbeld {
namespace {

namespace fs = std::filesystem;
using browser::Pixel;
using json = nlohmann::json;
using testsupport::ReadText;
using testsupport::WriteText;

constexpr int kWidth = 1200, kHeight = 800;
constexpr double kLon = 13.412, kLat = 52.508;
constexpr int kZoom = 15;
constexpr auto kLimit = std::chrono::seconds(30);

// Places of the example, and the colours its style gives them.
struct Place {
  const char* what;
  double lon, lat;
};
// The pond's place lies below the problem box, which covers the top of the map.
constexpr Place kPond{"the pond", 13.404, 52.5115};
constexpr Place kLand{"open land", 13.430, 52.514};
const Pixel kWater{0x9f, 0xc4, 0xe7, 255};
const Pixel kBackground{0xf2, 0xef, 0xe9, 255};

bool near(Pixel a, Pixel b) {
  auto d = [](int x, int y) { return std::abs(x - y) <= 3; };
  return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
}

std::string text(Pixel p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", p.r, p.g, p.b);
  return buf;
}

// Web Mercator pixel of a place at the zoom, in the world's pixel plane.
std::pair<double, double> worldPixel(double lon, double lat, int zoom) {
  const double scale = 256.0 * std::pow(2.0, zoom);
  const double s = std::sin(lat * M_PI / 180.0);
  return {scale * (lon + 180.0) / 360.0, scale * (0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI))};
}

// Polls until done() holds or the limit passes.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto chromium = browser::FindChromium();
    if (!chromium) {
      GTEST_SKIP() << "no browser: set QUORBEL_CHROMIUM or install Debian's chromium "
                      "(scripts/setup)";
    }
    for (const char* tool : {"mapserv", "ogr2ogr"}) {
      if (!render::LookPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup)";
    }
    makeStyles();

    const std::string logs = dir_.path() + "/logs";
    fs::create_directories(logs);
    port_ = testsupport::FreePort();
    auto env = testsupport::EnvironWithout("MAPSERVER_CONFIG_FILE=");
    env.push_back("MAPSERVER_CONFIG_FILE=" + dir_.path() + "/mapserver.conf");
    server_.emplace(std::vector<std::string>{"-config", dir_.path() + "/quorbeld.tml", "-listen",
                                             "127.0.0.1:" + std::to_string(port_)},
                    dir_.path(), logs, QUORBEL_EXE, env);
    ASSERT_TRUE(testsupport::waitServing(port_)) << server_->Stderr();

    fs::create_directories(dir_.path() + "/profile");
    auto b = browser::Chromium::Start(*chromium, dir_.path() + "/profile", kWidth, kHeight);
    ASSERT_TRUE(b.ok()) << b.error().text();
    browser_ = std::move(*b);
  }

  void TearDown() override {
    browser_.reset();
    if (HasFailure() && server_) std::cerr << "quorbeld's log:\n" << server_->Stderr();
  }

  // The example in styles/town, with its shapefiles made and the editor's
  // settings: the view below and MapServer.
  void makeStyles() {
    town_ = dir_.path() + "/styles/town";
    fs::create_directories(town_ + "/data");
    const std::string example = std::string(QUORBEL_SOURCE_DIR) + "/examples/town";
    for (const char* name : {"project.mml", "style.mss", "roads.mss", "labels.mss", "shield.svg"}) {
      fs::copy_file(example + "/" + name, town_ + "/" + name);
    }
    for (const char* layer : {"water", "roads", "places"}) {
      std::string cmd = std::string("ogr2ogr -f 'ESRI Shapefile' '") + town_ + "/data/" + layer +
                        ".shp' '" + example + "/data/" + layer + ".geojson' 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    WriteText(town_ + "/project.qbp",
              json{{"center", {kLon, kLat}}, {"zoom", kZoom}, {"renderer", "mapserver"}}.dump());
    WriteText(dir_.path() + "/mapserver.conf",
              "CONFIG\n  ENV\n    MS_MAP_PATTERN \"^" + dir_.path() +
                  "/out/quorbel-style-[0-9]+\\.map$\"\n  END\nEND\n");
    WriteText(dir_.path() + "/quorbeld.tml",
              "styles_dir = \"" + dir_.path() + "/styles\"\nout_dir = \"" + dir_.path() +
                  "/out\"\n[mapnik]\nfont_dirs = [\"/usr/share/fonts/truetype/dejavu\"]\n");
  }

  void open(const std::string& address = "/quorbel/") {
    auto s = browser_->OpenPage("http://127.0.0.1:" + std::to_string(port_) + address);
    ASSERT_TRUE(s.ok()) << s.error().text();
    page_ = *s;
  }

  // The expression's value; null when it throws (the page may still be
  // loading while a check polls).
  json evaluate(const std::string& expression) {
    auto v = browser_->Evaluate(page_, expression);
    return v.ok() ? *v : json();
  }

  // The colour the browser drew at a place, for the map as the editor
  // positions it: the view's centre in the middle of the map element.
  Pixel colourAt(const Place& place) {
    json rect = evaluate(
        "(() => { const r = document.getElementById('map').getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height]; })()");
    if (!rect.is_array() || rect.size() != 4) return {};
    auto shot = browser_->Screenshot(page_);
    if (!shot) return {};
    auto image = browser::DecodePNG(*shot);
    if (!image) return {};
    auto [cx, cy] = worldPixel(kLon, kLat, kZoom);
    auto [px, py] = worldPixel(place.lon, place.lat, kZoom);
    const double originX = std::round(cx - rect[2].get<double>() / 2);
    const double originY = std::round(cy - rect[3].get<double>() / 2);
    return image->At(std::lround(rect[0].get<double>() + px - originX),
                     std::lround(rect[1].get<double>() + py - originY));
  }

  // Waits until the place shows the colour (or, with other, any colour
  // but that one); the last colour seen otherwise.
  ::testing::AssertionResult shows(const Place& place, Pixel want, bool other = false) {
    Pixel seen;
    if (eventually([&] { return near(seen = colourAt(place), want) != other; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << place.what << " shows " << text(seen) << ", not " << (other ? "other than " : "")
           << text(want) << "; problem box: " << problemText();
  }

  // The text of the problem box, empty while it is hidden.
  std::string problemText() {
    json t = evaluate(
        "(() => { const p = document.getElementById('problem');"
        " return p.hidden ? '' : p.innerText; })()");
    return t.is_string() ? t.get<std::string>() : "";
  }

  // The style sheet saved with one text replaced.
  void edit(const std::string& sheet, const std::string& from, const std::string& to) {
    const std::string path = town_ + "/" + sheet;
    std::string s = ReadText(path);
    size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << sheet;
    s.replace(at, from.size(), to);
    // In one write over the old bytes, then cut to length: truncating first
    // would let the server build the empty file in between, and a second
    // event within the file clock's tick may then count as no change.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, s.data(), s.size(), 0), ssize_t(s.size())) << path;
    ASSERT_EQ(::ftruncate(fd, off_t(s.size())), 0) << path;
    ::close(fd);
  }

  testsupport::TempDir dir_;
  std::string town_;
  int port_ = 0;
  std::optional<testsupport::Process> server_;
  std::unique_ptr<browser::Chromium> browser_;
  std::string page_;
};

TEST_F(EditorTest, OpensTheOnlyProjectWithItsSavedViewAndRenderer) {
  open();
  ASSERT_TRUE(eventually([&] {
    json names =
        evaluate("[...document.querySelectorAll('#projects .project')].map(b => b.innerText)");
    return names.is_array() && names.size() == 1 &&
           names[0].get<std::string>().find("Town") != std::string::npos &&
           names[0].get<std::string>().find("town/project.mml") != std::string::npos;
  }));
  EXPECT_TRUE(shows(kPond, kWater));
  EXPECT_TRUE(shows(kLand, kBackground));
  EXPECT_EQ(evaluate("document.querySelector('#renderer input:checked').value"), "mapserver");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#sheets input:checked')]"
                     ".map(b => b.parentNode.innerText)"),
            json({"style.mss", "roads.mss", "labels.mss"}));
  EXPECT_EQ(evaluate("location.hash"), "#project=town/project.mml");
}

TEST_F(EditorTest, DrawsWithTheMapnikPluginWhenChosen) {
  if (!fs::exists(fs::path(QUORBEL_EXE).parent_path() / "quorbel-mapnik")) {
    GTEST_SKIP() << "no quorbel-mapnik beside quorbeld (libmapnik missing at build time)";
  }
  open();
  ASSERT_TRUE(shows(kPond, kWater));
  evaluate("document.querySelector('#renderer input[value=mapnik]').click()");
  // The MapServer image stays until Mapnik's has loaded, so wait for the
  // editor to say which renderer drew what is shown.
  ASSERT_TRUE(eventually([&] {
    json status = evaluate("document.getElementById('status').textContent");
    return status.is_string() && status.get<std::string>().starts_with("Drawn by Mapnik");
  })) << "problem box: "
      << problemText();
  EXPECT_TRUE(shows(kPond, kWater));
  EXPECT_TRUE(shows(kLand, kBackground));
  EXPECT_EQ(problemText(), "");
}

TEST_F(EditorTest, FollowsTheStyleSheetsOnDisk) {
  open();
  ASSERT_TRUE(shows(kPond, kWater));
  const json loads = evaluate("performance.getEntriesByType('navigation').length");

  edit("style.mss", "@water: #9fc4e7;", "@water: #d04030;");
  EXPECT_TRUE(shows(kPond, {0xd0, 0x40, 0x30, 255}));
  EXPECT_EQ(problemText(), "");

  // The declaration after the one that lost its semicolon is where the
  // parser stops.
  edit("style.mss", "polygon-fill: @water;", "polygon-fill: @water");
  const std::string sheet = ReadText(town_ + "/style.mss");
  const size_t next = sheet.find("line-color: darken");
  const size_t lineStart = sheet.rfind('\n', next) + 1;
  const std::string where =
      "style.mss, line " +
      std::to_string(1 + std::count(sheet.begin(), sheet.begin() + long(next), '\n')) +
      ", column " + std::to_string(next - lineStart + 1);
  std::string problem;
  ASSERT_TRUE(eventually([&] { return !(problem = problemText()).empty(); }));
  EXPECT_NE(problem.find("Syntax error"), std::string::npos) << problem;
  EXPECT_NE(problem.find(where), std::string::npos) << where << " in " << problem;
  EXPECT_NE(problem.find("expected SEMICOLON"), std::string::npos) << problem;
  // The last good map stays.
  EXPECT_TRUE(shows(kPond, {0xd0, 0x40, 0x30, 255}));

  edit("style.mss", "polygon-fill: @water", "polygon-fill: #3050a0;");
  EXPECT_TRUE(eventually([&] { return problemText().empty(); })) << problemText();
  EXPECT_TRUE(shows(kPond, {0x30, 0x50, 0xa0, 255}));

  edit("labels.mss", "url('shield.svg')", "url('nowhere.svg')");
  ASSERT_TRUE(eventually([&] { return !(problem = problemText()).empty(); }));
  EXPECT_NE(problem.find("Missing files"), std::string::npos) << problem;
  EXPECT_NE(problem.find("nowhere.svg"), std::string::npos) << problem;
  edit("labels.mss", "url('nowhere.svg')", "url('shield.svg')");
  EXPECT_TRUE(eventually([&] { return problemText().empty(); })) << problemText();
  EXPECT_EQ(evaluate("performance.getEntriesByType('navigation').length"), loads);
}

TEST_F(EditorTest, KeepsTheChoicesInTheSettingsFile) {
  open();
  ASSERT_TRUE(shows(kPond, kWater));
  // Without the sheet that draws it, the pond is gone.
  evaluate(
      "[...document.querySelectorAll('#sheets label')]"
      ".find(l => l.innerText === 'style.mss').querySelector('input').click()");
  EXPECT_TRUE(shows(kPond, kWater, true));
  json saved;
  ASSERT_TRUE(eventually([&] {
    saved = json::parse(ReadText(town_ + "/project.qbp"), nullptr, false);
    return saved.is_object() &&
           saved.value("selected_mss", json()) == json({"roads.mss", "labels.mss"});
  })) << saved.dump();
  EXPECT_EQ(saved["renderer"], "mapserver");
  EXPECT_EQ(saved["zoom"], kZoom);

  // Opened again, in a new page, the editor restores the choice.
  open();
  EXPECT_TRUE(eventually([&] {
    return evaluate(
               "[...document.querySelectorAll('#sheets input:checked')]"
               ".map(b => b.parentNode.innerText)") == json({"roads.mss", "labels.mss"});
  }));
}

// The project named in the address, else the last one opened; with two
// projects and neither, the editor asks.
TEST_F(EditorTest, ChoosesTheProjectFromTheAddressThenTheLastOne) {
  const std::string other = dir_.path() + "/styles/other";
  fs::create_directories(other);
  std::string mml = ReadText(town_ + "/project.mml");
  mml.replace(mml.find("\"Town\""), 6, "\"Other\"");
  WriteText(other + "/project.mml", mml);
  fs::copy_file(town_ + "/style.mss", other + "/style.mss");

  const std::string openPath =
      "(() => { const b = document.querySelector('#projects [aria-current]');"
      " return b ? b.dataset.path : null; })()";
  const std::string note =
      "(() => { const n = document.getElementById('projects-note');"
      " return n.hidden ? null : n.textContent; })()";
  open("/quorbel/#project=other/project.mml");
  EXPECT_TRUE(eventually([&] { return evaluate(openPath) == "other/project.mml"; }));
  EXPECT_TRUE(eventually([&] { return evaluate("document.title") == "Other \u2013 quorbel"; }));

  open("/quorbel/");
  EXPECT_TRUE(eventually([&] { return evaluate(openPath) == "other/project.mml"; }));
  // Clicking opens the other one and names it in the address.
  evaluate("document.querySelector('#projects [data-path=\"town/project.mml\"]').click()");
  EXPECT_TRUE(eventually([&] { return evaluate("location.hash") == "#project=town/project.mml"; }));

  evaluate("localStorage.clear()");
  open("/quorbel/");
  EXPECT_TRUE(eventually([&] { return evaluate(note) == "Choose a project."; }));
  EXPECT_EQ(evaluate(openPath), nullptr);
  EXPECT_EQ(evaluate("document.querySelectorAll('#projects .project').length"), 2);
}

}  // namespace
}  // namespace quorbel::quorbeld
