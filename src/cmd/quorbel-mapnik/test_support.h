// Helpers of the plug-in's tests: decoding the images it answers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mapnik/image.hpp>
#include <mapnik/image_reader.hpp>
#include <memory>
#include <optional>
#include <string>

namespace quorbel::cmd::mapnikplugin::testing {

struct RGB {
  int r = 0, g = 0, b = 0;
};

// The decoded image (PNG or JPEG), or nullopt when bytes are none.
inline std::optional<mapnik::image_rgba8> Decode(const std::string& bytes) {
  try {
    std::unique_ptr<mapnik::image_reader> reader(
        mapnik::get_image_reader(bytes.data(), bytes.size()));
    if (!reader) return std::nullopt;
    mapnik::image_rgba8 im(reader->width(), reader->height());
    reader->read(0, 0, im);
    return im;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline RGB Pixel(const mapnik::image_rgba8& im, int x, int y) {
  uint32_t v = im(x, y);
  return {int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff)};
}

// Whether a pixel has the colour within tol per channel: palette
// quantisation and JPEG's loss move colours a little.
inline bool Near(RGB got, RGB want, int tol) {
  return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
         std::abs(got.b - want.b) <= tol;
}

inline std::string Text(RGB c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The encoding's kind from its first bytes.
inline std::string Kind(const std::string& bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.size() > 25) {
    // The colour type of the header chunk: 3 palette, 6 RGBA.
    return bytes[25] == 3 ? "png palette" : bytes[25] == 6 ? "png rgba" : "png other";
  }
  if (bytes.starts_with("\xff\xd8\xff")) return "jpeg";
  return "unknown";
}

}  // namespace quorbel::cmd::mapnikplugin::testing
