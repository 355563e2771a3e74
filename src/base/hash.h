// The FNV-1 hashes (multiply by the prime, then exclusive-or each byte; not
// FNV-1a). The 64-bit one de-duplicates rules, the 32-bit one keys the build
// cache.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorbel::base {

class Fnv1_64 {
 public:
  void Write(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h_ *= 1099511628211ull;
      h_ ^= c;
    }
  }
  uint64_t Sum() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

class Fnv1_32 {
 public:
  void Write(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h_ *= 16777619u;
      h_ ^= c;
    }
  }
  uint32_t Sum() const { return h_; }

 private:
  uint32_t h_ = 2166136261u;
};

}  // namespace quorbel::base
