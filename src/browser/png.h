// A PNG decoder for reading back what a browser drew: non-interlaced images
// of 8 bits per channel, and palette and grey images of 1 to 8 bits, all
// turned into 8-bit RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorbel::browser {

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<Pixel> pixels;  // rows from the top, left to right

  // The pixel at (x, y); a transparent black one outside the image.
  Pixel At(int64_t x, int64_t y) const;
};

base::Result<Image> DecodePNG(std::string_view bytes);

}  // namespace quorbel::browser
