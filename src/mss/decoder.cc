/*
 * Loads style sheets from disk for ParseString and renders warnings as text.
 */
#include "mss/decoder.h"

#include <string>

#include "base/file.h"

namespace quorbel::mss {

Decoder::Decoder() : mss_(std::make_unique<mss::MSS>()) {}

Decoder::~Decoder() = default;

std::string warning::String() const {
  return msg + " in " + (file.empty() ? std::string("?") : file) +
         " line: " + std::to_string(line) + " col: " + std::to_string(col);
}

base::Status Decoder::ParseFile(const std::string& path) {
  auto content = base::ReadFile(path);
  if (!content) return content.error();
  filename_ = path;
  base::Status st = ParseString(*content);
  // Runs after a parse error too, as st holds the status, so no old name remains for a direct
  // ParseString call.
  filename_.clear();
  return st;
}

}  // namespace quorbel::mss
