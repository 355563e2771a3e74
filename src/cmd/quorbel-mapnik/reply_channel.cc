/*
 * Moves the reply stream to a descriptor of its own, then writes each reply there under one lock.
 */
#include "cmd/quorbel-mapnik/reply_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorbel::cmd::mapnikplugin {

base::Result<int> TakeStandardOutput() {
  // Asking for 3 or above keeps the copy off the standard descriptors.
  int channel = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) return base::Error::OS("dup", "standard output", errno);
  if (dup2(2, 1) < 0) {
    // Saved first, since close may change errno.
    int err = errno;
    close(channel);
    return base::Error::OS("dup2", "standard error", err);
  }
  return channel;
}

base::Status ReplyChannel::Send(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  // Held across partial writes, which would otherwise let another reply in between.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Error::OS("write", "channel", n < 0 ? errno : EIO);
    done += size_t(n);
  }
  return std::nullopt;
}

}  // namespace quorbel::cmd::mapnikplugin
