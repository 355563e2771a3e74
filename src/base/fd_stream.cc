/*
 * Collects output in a 64 KiB buffer and hands it to WriteAll, keeping the first error and writing
 * nothing after it.
 */
#include "base/fd_stream.h"

#include <string_view>

#include "base/file.h"

namespace quorbel::base {

FdStream::FdStream(int fd, std::string name)
    : std::ostream(static_cast<std::streambuf*>(this)), fd_(fd), name_(std::move(name)) {
  setp(buf_, buf_ + sizeof buf_);
}

// The descriptor stays open; flush before reading error() to have it cover the last bytes.
FdStream::~FdStream() { sync(); }

bool FdStream::put(const char* s, size_t n) {
  if (!err_) err_ = WriteAll(fd_, std::string_view(s, n), name_);
  return !err_;
}

int FdStream::sync() {
  const bool ok = put(pbase(), static_cast<size_t>(pptr() - pbase()));
  // Emptied even after a failure: the unwritten text is dropped.
  setp(buf_, buf_ + sizeof buf_);
  return ok ? 0 : -1;
}

int FdStream::overflow(int c) {
  if (sync() != 0) return std::char_traits<char>::eof();
  if (c != std::char_traits<char>::eof()) {
    *pptr() = std::char_traits<char>::to_char_type(c);
    pbump(1);
  }
  // With c as eof this was only a flush, and returning eof would report failure.
  return std::char_traits<char>::not_eof(c);
}

std::streamsize FdStream::xsputn(const char* s, std::streamsize n) {
  // Large pieces, the usual case here, go out without a copy.
  if (n >= static_cast<std::streamsize>(sizeof buf_)) {
    // Buffered bytes go out first, to keep the order.
    if (sync() != 0 || !put(s, static_cast<size_t>(n))) return 0;
    return n;
  }
  return std::streambuf::xsputn(s, n);
}

}  // namespace quorbel::base
