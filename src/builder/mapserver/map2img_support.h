// Running MapServer's map2img and GDAL's location tool from tests, and
// reading the pixels they drew.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorbel::builder::mapserver::testing {

namespace fs = std::filesystem;

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct Output {
  int status = -1;
  std::string output;
};

inline Output run(const std::string& cmd) {
  Output r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool have(const char* tool) {
  return run(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

struct Pixel {
  int r = -1, g = -1, b = -1, a = -1;
};

inline std::ostream& operator<<(std::ostream& o, const Pixel& p) {
  return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// The default output format draws on a transparent canvas; the colours are
// compared as they show over white.
inline Pixel overWhite(const Pixel& px) {
  auto over = [&px](int c) { return (c * px.a + 255 * (255 - px.a) + 127) / 255; };
  return {over(px.r), over(px.g), over(px.b), 255};
}

inline bool near(const Pixel& px, int r, int g, int b, int tolerance = 4) {
  Pixel p = overWhite(px);
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
         std::abs(p.b - b) <= tolerance;
}

// Reads the pixels at (column, row) through GDAL's location tool.
inline std::vector<Pixel> pixels(const fs::path& png, const std::vector<std::pair<int, int>>& at) {
  fs::path coords = png.string() + ".xy";
  {
    std::ofstream out(coords);
    for (auto [x, y] : at) out << x << " " << y << "\n";
  }
  Output r = run("gdallocationinfo -valonly " + shellQuote(png.string()) + " < " +
                 shellQuote(coords.string()));
  std::istringstream in(r.output);
  std::vector<int> values;
  int v;
  while (in >> v) values.push_back(v);
  std::vector<Pixel> out;
  if (at.empty() || values.size() % at.size() != 0) return out;
  size_t bands = values.size() / at.size();
  for (size_t i = 0; i < at.size(); ++i) {
    Pixel p;
    p.r = values[i * bands];
    p.g = values[i * bands + std::min<size_t>(1, bands - 1)];
    p.b = values[i * bands + std::min<size_t>(2, bands - 1)];
    p.a = bands > 3 ? values[i * bands + 3] : 255;
    out.push_back(p);
  }
  return out;
}

// How many pixels of the box from (x0, y0) to (x1, y1), corners included,
// are dark as they show over white: the strokes of a black label.
inline int DarkPixels(const fs::path& png, int x0, int y0, int x1, int y1) {
  std::vector<std::pair<int, int>> box;
  for (int x = x0; x <= x1; ++x) {
    for (int y = y0; y <= y1; ++y) box.push_back({x, y});
  }
  int dark = 0;
  for (const Pixel& px : pixels(png, box)) {
    Pixel p = overWhite(px);
    dark += p.r < 100 && p.g < 100 && p.b < 100;
  }
  return dark;
}

// Whether MapServer reads the whole mapfile, whatever its data: naming a
// layer that does not exist stops map2img right after loading.
inline ::testing::AssertionResult MapfileLoads(const fs::path& mapfile) {
  Output r = run("map2img -m " + shellQuote(mapfile.string()) + " -o " +
                 shellQuote(mapfile.string() + ".load.png") + " -l qb-no-such-layer");
  if (r.output.find("Layer (-l) \"qb-no-such-layer\" not found") == std::string::npos) {
    return ::testing::AssertionFailure() << r.output;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorbel::builder::mapserver::testing
