// libFuzzer entry: any bytes must give a tree or a positioned parse error,
// never a crash, a hang or a read past the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mss/decoder.h"
#include "mss/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so reading past the text is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    quorbel::mss::scanner s(text);
    for (size_t i = 0;; ++i) {
      const auto t = s.Next();
      if (t.t == quorbel::mss::tokEOF || t.t == quorbel::mss::tokError) break;
      if (i > size + 1) __builtin_trap();  // a token that did not advance
    }
  }
  quorbel::mss::Decoder d;
  const auto err = d.ParseString(text);
  if (err && err->kind() == quorbel::base::ErrorKind::kParse &&
      (err->line() < 1 || err->column() < 1)) {
    __builtin_trap();
  }
  return 0;
}
