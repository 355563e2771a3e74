/*
 * Checks the base64 encoder and decoder against known pairs, by round trips and with texts the
 * decoder must refuse.
 */
#include "render/base64.h"

#include <gtest/gtest.h>

namespace quorbel::render {
namespace {

TEST(Base64Test, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Encode(bytes), text);
    auto back = base64Decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, bytes) << text;
  }
}

TEST(Base64Test, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // The part lengths run 0, 38, 76, 111 and so on, with remainders 0, 2, 1 by three, so each form
  // of padding occurs.
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string part = all.substr(0, n) + all.substr(0, n % 3);
    auto back = base64Decode(base64Encode(part));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(*back, part) << n;
  }
}

TEST(Base64Test, RefusesWhatIsNotPaddedStandardBase64) {
  // Covers missing, misplaced and excess padding, data after padding, a line break, and the URL
  // alphabet's "-" and "_".
  for (const char* bad :
       {"Zg", "Zg=", "Zm9", "=Zm9", "Zm=v", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm_v", "Z===", "===="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quorbel::render
