// Tile latency and throughput of the Mapnik plug-in against MapServer's CGI
// program on the same tiles: the bundled example, and a generated project
// of many layers and rules over generated data.
//
//   build/src/cmd/quorbel-mapnik/mapnikplugin_bench
//
// "First" tiles follow a change of the style file, so the plug-in loads it
// again; "repeated" tiles find it loaded. Each MapServer tile is a new run of
// its program, so it has no such difference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "builder/cache.h"
#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "config/config.h"
#include "render/mapnik.h"
#include "render/mapserver.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

// Scales linearly, with 180 degrees at 20037508.34 metres, so longitude 13.41 gives about 1492794.
double mercX(double lon) { return lon * 20037508.342789244 / 180; }
// Spherical Mercator in metres: latitude 0 gives tan(45°) = 1 and so 0. The value grows without
// bound towards the poles, so lat must lie strictly between -90 and 90.
double mercY(double lat) { return std::log(std::tan((90 + lat) * M_PI / 360)) * 6378137; }

// Creates the parent directories first, because opening an ofstream does not make them. An
// existing file is replaced.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Goes through the shell, so paths inside cmd must come quoted. A non-zero status becomes an
// exception, which ends the set-up in world().
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// Cuts off the 8 characters of ".geojson", so the path must end in it: "layer0.geojson" becomes
// "layer0.shp" in the same directory.
void toShapefile(const std::string& geojson) {
  std::string shp = geojson.substr(0, geojson.size() - 8) + ".shp";
  run("ogr2ogr -f 'ESRI Shapefile' '" + shp + "' '" + geojson + "' >/dev/null 2>&1");
}

// 12 layers (polygons, lines, points in turn) of 400 features each over
// 0.2 by 0.2 degrees, with 8 classes per layer, each drawn by its own rule,
// and labels on the points.
void generateProject(const std::string& dir) {
  constexpr int kLayers = 12, kFeatures = 400, kClasses = 8;
  std::string mml = R"({"Name": "generated", "Stylesheet": ["style.mss"], "Layer": [)";
  std::string mss = "Map { background-color: #f4f1ea; }\n";
  // A fixed seed gives the same features on each run, so timings of different runs compare like
  // with like.
  unsigned seed = 12345;
  // Unsigned arithmetic wraps on overflow, which the generator relies on. It takes 16 bits from
  // the middle of the state and divides by 65536, so results lie in [0, 1).
  auto rnd = [&] {
    seed = seed * 1103515245 + 12345;
    return double((seed >> 8) & 0xffff) / 65536.0;
  };
  const char* kinds[] = {"polygon", "linestring", "point"};
  for (int l = 0; l < kLayers; ++l) {
    const std::string id = "layer" + std::to_string(l);
    const std::string kind = kinds[l % 3];
    std::string gj = R"({"type": "FeatureCollection", "features": [)";
    for (int f = 0; f < kFeatures; ++f) {
      // The declarations are evaluated from left to right, so reordering them changes the data. d
      // runs from 0.002 up to 0.006 degrees.
      double x = 13.3 + rnd() * 0.2, y = 52.4 + rnd() * 0.2, d = 0.002 + rnd() * 0.004;
      auto pt = [](double a, double b) {
        return "[" + std::to_string(a) + "," + std::to_string(b) + "]";
      };
      std::string geom;
      // The ring ends with its first point again, as GeoJSON wants closed rings.
      if (kind == "polygon") {
        geom = R"({"type": "Polygon", "coordinates": [[)" + pt(x, y) + "," + pt(x + d, y) + "," +
               pt(x + d, y + d) + "," + pt(x, y + d) + "," + pt(x, y) + "]]}";
      } else if (kind == "linestring") {
        geom = R"({"type": "LineString", "coordinates": [)" + pt(x, y) + "," +
               pt(x + d * 3, y + d) + "," + pt(x + d * 5, y - d) + "]}";
      } else {
        geom = R"({"type": "Point", "coordinates": )" + pt(x, y) + "}";
      }
      // The classes go round as c0 to c7, so 400 features put 50 into each class of a layer.
      gj += std::string(f ? "," : "") + R"({"type": "Feature", "properties": {"class": "c)" +
            std::to_string(f % kClasses) + R"(", "name": "P)" + std::to_string(f) +
            R"("}, "geometry": )" + geom + "}";
    }
    writeText(dir + "/data/" + id + ".geojson", gj + "]}");
    // Conversion has to follow the write above; the project file names the .shp, not the .geojson.
    toShapefile(dir + "/data/" + id + ".geojson");
    mml += std::string(l ? "," : "") + R"({"id": ")" + id + R"(", "geometry": ")" + kind +
           R"(", "srs": "+proj=longlat +datum=WGS84 +no_defs", "Datasource": {"type": "shape", )" +
           R"("file": "data/)" + id + R"(.shp"}})";
    mss += "#" + id + " {\n";
    for (int c = 0; c < kClasses; ++c) {
      char colour[8];
      // Seven characters and the terminator fill the buffer exactly, and the modulo keeps each
      // part at two hex digits. Layer 1, class 2 gives 80, 100, 40 and so "#506428".
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (l * 20 + c * 30) % 256, (c * 50) % 256,
                    (l * 40) % 256);
      // Matches the "class" property written into the features above; the two spellings must stay
      // the same.
      mss += "  [class = 'c" + std::to_string(c) + "'] {\n";
      if (kind == "polygon") {
        mss += std::string("    polygon-fill: ") + colour + ";\n    line-color: darken(" + colour +
               ", 20%);\n    line-width: 0.5;\n";
      } else if (kind == "linestring") {
        mss += std::string("    line-color: ") + colour + ";\n    line-width: 2;\n" +
               "    [zoom >= 12] { line-width: 4; }\n";
      } else {
        mss += std::string("    marker-fill: ") + colour +
               ";\n    marker-width: 6;\n    marker-height: 6;\n";
        // The face belongs to the DejaVu fonts whose directory world() puts into FontDirs.
        mss +=
            "    text-name: [name];\n    text-face-name: 'DejaVu Sans Book';\n"
            "    text-size: 9;\n    text-dy: -6;\n";
      }
      mss += "  }\n";
    }
    mss += "}\n";
  }
  writeText(dir + "/project.mml", mml + "]}");
  writeText(dir + "/style.mss", mss);
}

// One project built twice from the same .mml, once for each renderer, with the tile that both of
// them draw.
struct Project {
  std::string name;
  std::string mapnikStyle, mapserverStyle;
  render::Request tile;
};

// What all benchmarks share. The position in projects is the benchmark's argument, and mapserver
// stays null when its program cannot be set up.
struct World {
  std::string dir;
  std::vector<Project> projects;
  std::shared_ptr<render::Mapnik> plugin;
  std::shared_ptr<render::MapServer> mapserver;
};

// A square 256x256 tile centred on (lon, lat), span degrees of longitude wide.
render::Request tileAt(double lon, double lat, double span, const std::string& format) {
  // The span is measured in Mercator metres and used for the height too, which keeps the tile
  // square. A span of 0.04 degrees is about 4453 metres, so half is about 2226.
  double cx = mercX(lon), cy = mercY(lat), half = (mercX(span) - mercX(0)) / 2;
  return {256, 256, {cx - half, cy - half, cx + half, cy + half}, 3857, format};
}

// Builds everything on the first call; threads that arrive meanwhile wait for the static's
// initialisation. The object is never deleted, so the plug-in's handle lasts until the process
// ends.
World* world() {
  static World* w = [] {
    auto* w = new World;
    char tmpl[] = "/tmp/quorbel-plugin-bench-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    w->dir = mkdtemp(tmpl);
    const std::string town = w->dir + "/town", gen = w->dir + "/generated";
    // Works on a copy, so that the shapefiles are not written into the source tree.
    fs::copy(QUORBEL_SOURCE_DIR "/examples/town", town, fs::copy_options::recursive);
    for (const char* l : {"water", "roads", "places"})
      toShapefile(town + "/data/" + l + ".geojson");
    generateProject(gen);
    // The pattern "." matches any map path, which lets MapServer open the styles under the
    // temporary directory.
    writeText(w->dir + "/ms.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n");
    // Reaches the MapServer programs through the environment they inherit, so it must be set
    // before the first of them starts.
    setenv("MAPSERVER_CONFIG_FILE", (w->dir + "/ms.conf").c_str(), 1);

    config::Quorbel conf;
    conf.Mapnik.FontDirs = {"/usr/share/fonts/truetype/dejavu"};
    // The lambda copies conf, so FontDirs has to be filled in before this line.
    builder::Cache cache([conf] { return conf.Locator(); });
    cache.SetDestination(w->dir + "/out");
    fs::create_directories(w->dir + "/out");
    auto style = [&](const builder::MapMaker& m, const std::string& mml) {
      auto f = cache.StyleFile(m, mml, {});
      if (!f) throw std::runtime_error(f.error().text());
      return *f;
    };
    // The order counts: index 0 is town and index 1 generated, as the Arg values and the size
    // message below expect.
    w->projects.push_back({"town", style(builder::mapnik::Maker3, town + "/project.mml"),
                           style(builder::mapserver::Maker, town + "/project.mml"),
                           tileAt(13.41, 52.507, 0.04, "png256")});
    // The tile spans the data's full width, 13.3 to 13.5. Mercator stretches latitude here, so its
    // height covers only about 52.44 to 52.56 of the data's 52.4 to 52.6.
    w->projects.push_back({"generated", style(builder::mapnik::Maker3, gen + "/project.mml"),
                           style(builder::mapserver::Maker, gen + "/project.mml"),
                           tileAt(13.4, 52.5, 0.2, "png256")});
    // Without the plug-in there is nothing to measure, so its failure throws; a failing MapServer
    // below merely leaves the pointer null.
    auto plugin = render::startMapnik(PLUGIN_EXE);
    if (!plugin) throw std::runtime_error(plugin.error().text());
    w->plugin = *plugin;
    if (auto ms = render::NewMapServer()) w->mapserver = *ms;
    std::cerr << "mapnik style of the generated project: "
              << fs::file_size(w->projects[1].mapnikStyle) << " bytes\n";
    return w;
  }();
  return w;
}

void touch(const std::string& path) {
  // A new modification time makes the plug-in load the style again.
  static std::atomic<int64_t> t{1000000000};
  // Each call moves on by a whole second, so even coarse file times differ. The first call sets
  // access and modification time to 1000000001.
  struct timespec ts[2] = {{time_t(++t), 0}, {time_t(t), 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// Times render over the tiles of the project the state's argument names;
// before (untimed) runs before each.
template <class Render>
void tiles(benchmark::State& state, Render render, void (*before)(const Project&) = nullptr) {
  // Calling world() before the loop keeps the set-up out of the measured time.
  const Project& p = world()->projects[state.range(0)];
  state.SetLabel(p.name);
  for (auto _ : state) {
    if (before) {
      state.PauseTiming();
      before(p);
      state.ResumeTiming();
    }
    base::Result<std::string> img = render(p);
    if (!img) {
      // After SkipWithError the loop must not go on, hence the return.
      state.SkipWithError(img.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(img->data());
  }
  // One tile per iteration, so the items per second reported are tiles per second.
  state.SetItemsProcessed(state.iterations());
}

// The unary plus turns the lambda into a plain function pointer, giving both arms of the
// conditional a common type.
void pluginTile(benchmark::State& state, bool first) {
  tiles(
      state, [](const Project& p) { return world()->plugin->Render(p.mapnikStyle, p.tile); },
      first ? +[](const Project& p) { touch(p.mapnikStyle); } : nullptr);
}

void BM_PluginFirstTile(benchmark::State& state) { pluginTile(state, true); }
void BM_PluginRepeatedTile(benchmark::State& state) { pluginTile(state, false); }

void BM_MapServerTile(benchmark::State& state) {
  if (!world()->mapserver) {
    state.SkipWithError("mapserv (cgi-mapserver) not found");
    return;
  }
  tiles(state, [](const Project& p) {
    render::Request req = p.tile;
    // Changes a copy, because the project's tile is shared between threads and with the plug-in's
    // benchmarks. MapServer is asked by MIME type instead of "png256".
    req.Format = "image/png";
    return world()->mapserver->Render(p.mapserverStyle, req);
  });
}

// Several request handlers at once, as in the server: the threads share the
// one plug-in (or each runs its own MapServer program).
void BM_PluginConcurrent(benchmark::State& state) { pluginTile(state, false); }
void BM_MapServerConcurrent(benchmark::State& state) { BM_MapServerTile(state); }

// Drawing happens in another process, so the CPU time of this one would miss it; real time counts
// instead.
BENCHMARK(BM_PluginFirstTile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginRepeatedTile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServerTile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginConcurrent)
    ->Arg(0)
    ->Arg(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServerConcurrent)
    ->Arg(0)
    ->Arg(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
