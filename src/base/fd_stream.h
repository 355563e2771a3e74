// An output stream over an open file descriptor that keeps the system's
// reason for its first failed write, which std::ostream forgets.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "base/error.h"

namespace quorbel::base {

class FdStream : private std::streambuf, public std::ostream {
 public:
  // name is the file's name in errors: "write NAME: broken pipe".
  FdStream(int fd, std::string name);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  // The first failed write, or none.
  const Status& error() const { return err_; }

 private:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  bool put(const char* s, size_t n);

  int fd_;
  std::string name_;
  Status err_;
  char buf_[1 << 16];
};

}  // namespace quorbel::base
