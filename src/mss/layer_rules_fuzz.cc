// libFuzzer entry for what follows parsing: evaluation and the cascade of
// every layer must end, within the fuzzer's time and memory limits, with
// rules or an error, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mss/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!quorbel::mss::fuzz::CheckLayerRules(text).empty()) __builtin_trap();
  return 0;
}
