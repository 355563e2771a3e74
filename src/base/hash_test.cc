/*
 * Compares both hash widths with known sums, and checks that splitting the input over several
 * writes leaves the sum unchanged.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::base {
namespace {

TEST(Fnv1, KnownVectors) {
  struct Case {
    std::string in;
    uint32_t want32;
    uint64_t want64;
  };
  // FNV-1 (not 1a): "a" gives different sums under the two variants.
  const Case cases[] = {
      {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
      {"a", 0x050c5d7eu, 0xaf63bd4c8601b7beull},
      {"foobar", 0x31f0b262u, 0x340d8765a4dda9c2ull},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh hasher, since a sum carries on from everything written before.
    Fnv1_32 h32;
    h32.Write(c.in);
    EXPECT_EQ(h32.Sum(), c.want32) << c.in;
    Fnv1_64 h64;
    h64.Write(c.in);
    EXPECT_EQ(h64.Sum(), c.want64) << c.in;
  }
}

TEST(Fnv1, WritesConcatenate) {
  Fnv1_64 whole, parts;
  whole.Write("foobar");
  parts.Write("foo");
  // An empty write runs no round, so it must leave the state as it was.
  parts.Write("");
  parts.Write("bar");
  EXPECT_EQ(whole.Sum(), parts.Sum());
}

}  // namespace
}  // namespace quorbel::base
