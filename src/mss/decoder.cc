#include "mss/decoder.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace quorbel::mss {

Decoder::Decoder() : mss_(std::make_unique<mss::MSS>()) {}

Decoder::~Decoder() = default;

std::string warning::String() const {
  return msg + " in " + (file.empty() ? std::string("?") : file) +
         " line: " + std::to_string(line) + " col: " + std::to_string(col);
}

namespace {

base::Result<std::string> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return base::Error::OS("open", path, errno);
  std::string content;
  char buf[1 << 16];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    content.append(buf, n);
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) return base::Error::OS("read", path, err);
  return content;
}

}  // namespace

base::Status Decoder::ParseFile(const std::string& path) {
  auto content = readFile(path);
  if (!content) return content.error();
  filename_ = path;
  base::Status st = ParseString(*content);
  filename_.clear();
  return st;
}

}  // namespace quorbel::mss
