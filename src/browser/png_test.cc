#include "browser/png.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorbel::browser {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORBEL_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Image decode(const std::string& name) {
  auto img = DecodePNG(fixture(name));
  EXPECT_TRUE(img.ok()) << name << ": " << (img.ok() ? "" : img.error().text());
  return img.ok() ? *img : Image{};
}

// Row y of this image is stored with filter y (none, sub, up, average,
// Paeth), so every filter has to be undone right for the values to come out.
TEST(DecodePNGTest, EveryRowFilter) {
  Image img = decode("rgb_filters.png");
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      Pixel want{uint8_t((x * 50 + y * 13) % 256), uint8_t((x * 7 + y * 90) % 256),
                 uint8_t((x * x * y * 3 + 200) % 256), 255};
      EXPECT_EQ(img.At(x, y), want) << x << "," << y;
    }
  }
}

TEST(DecodePNGTest, ColourTypes) {
  const struct {
    const char* file;
    int64_t x, y;
    Pixel want;
  } cases[] = {
      // RGBA, Paeth and average rows over four-byte pixels.
      {"rgba_paeth.png", 0, 0, {0, 255, 0, 100}},
      {"rgba_paeth.png", 2, 1, {190, 115, 140, 220}},
      {"rgba_paeth.png", 2, 2, {220, 55, 24, 240}},
      // Two pixels in a byte: indices 0 1 2 / 2 1 0; tRNS gives index 1 half
      // alpha and leaves index 2 opaque.
      {"palette4.png", 0, 0, {10, 20, 30, 255}},
      {"palette4.png", 1, 0, {200, 100, 50, 128}},
      {"palette4.png", 2, 0, {0, 255, 0, 255}},
      {"palette4.png", 0, 1, {0, 255, 0, 255}},
      {"palette4.png", 2, 1, {10, 20, 30, 255}},
      {"grey_alpha.png", 0, 0, {0, 0, 0, 255}},
      {"grey_alpha.png", 1, 0, {200, 200, 200, 50}},
      // Outside the image.
      {"grey_alpha.png", 2, 0, {0, 0, 0, 0}},
      {"grey_alpha.png", 0, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Image img = decode(c.file);
    EXPECT_EQ(img.At(c.x, c.y), c.want) << c.file << " " << c.x << "," << c.y;
  }
}

TEST(DecodePNGTest, Refused) {
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"GIF89a", "png: no PNG signature"},
      {fixture("bad_checksum.png"), "png: bad checksum of chunk IDAT"},
      {fixture("truncated.png"), "png: truncated chunk"},
      {fixture("interlaced.png"), "png: interlaced images are not read"},
      {fixture("sixteen_bit.png"), "png: colour type 2 with depth 16 is not read"},
  };
  for (const auto& c : cases) {
    auto img = DecodePNG(c.bytes);
    ASSERT_FALSE(img.ok()) << c.error;
    EXPECT_EQ(img.error().text(), c.error);
  }
}

}  // namespace
}  // namespace quorbel::browser
