// libFuzzer entry: any bytes must give a tree or a positioned parse error,
// never a crash, a hang or a read past the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mss/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so reading past the text is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!quorbel::mss::fuzz::CheckParse(text).empty()) __builtin_trap();
  return 0;
}
