// The plug-in's end of the channel's output: a private copy of the real
// standard output, with descriptor 1 pointed at standard error, so that
// whatever Mapnik, its datasource plug-ins or the libraries below them
// print cannot land between two replies.
#pragma once

#include <mutex>
#include <string_view>

#include "base/error.h"

namespace quorbel::cmd::mapnikplugin {

// Moves standard output out of the way (see above) and answers the
// descriptor that now carries the channel, or the error of dup.
base::Result<int> TakeStandardOutput();

// Writes whole replies to one descriptor; replies of concurrent calls never
// interleave.
class ReplyChannel {
 public:
  explicit ReplyChannel(int fd) : fd_(fd) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  // Writes line in full, or fails with the write's error (the reader has
  // gone; later replies fail the same way).
  base::Status Send(std::string_view line);

 private:
  const int fd_;
  std::mutex mu_;
};

}  // namespace quorbel::cmd::mapnikplugin
