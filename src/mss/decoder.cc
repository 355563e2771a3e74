#include "mss/decoder.h"

namespace quorbel::mss {

Decoder::Decoder() : mss_(std::make_unique<mss::MSS>()) {}

Decoder::~Decoder() = default;

std::string warning::String() const {
  return msg + " in " + (file.empty() ? std::string("?") : file) + " line: " +
         std::to_string(line) + " col: " + std::to_string(col);
}

base::Status Decoder::ParseFile(const std::string&) {
  return base::Error("style-sheet parser not available yet");
}

base::Status Decoder::ParseString(std::string_view) {
  return base::Error("style-sheet parser not available yet");
}

}  // namespace quorbel::mss
