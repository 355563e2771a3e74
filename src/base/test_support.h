// Helpers for the tests of modules that write files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>

namespace quorbel::base::testing {

// Reads a FIFO to its end on a thread of its own, as the consumer at the
// other end of a pipe would. Called once the writer has closed its end,
// got() first opens that end itself, so that a reader still waiting (the
// writer never came) sees an empty text rather than hanging the test.
class FifoReader {
 public:
  explicit FifoReader(std::string path)
      : path_(std::move(path)), thread_([this] {
          int fd = ::open(path_.c_str(), O_RDONLY);
          if (fd < 0) return;
          char buf[4096];
          for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got_.append(buf, n);
          ::close(fd);
        }) {}
  ~FifoReader() { got(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  const std::string& got() {
    if (thread_.joinable()) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      thread_.join();
    }
    return got_;
  }

 private:
  std::string path_;
  std::string got_;
  std::thread thread_;
};

}  // namespace quorbel::base::testing
