/*
 * Turns inotify events into Event values on a thread of its own. New opens the descriptors and
 * starts run; Add registers a path and records its watch descriptor, which run uses to find the
 * path again. run then translates the mask and sends the result on a channel. The two maps are
 * shared between Add and run under mu_. Close ends the thread before it releases the descriptors.
 */
#include "builder/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "base/path.h"

namespace quorbel::builder {

namespace {

// The SELF bits concern the watched path itself, while the create, delete and moved bits concern
// entries of a watched directory. The kernel reports overflow, unmount and a dropped watch without
// being asked.
constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_CREATE |
                           IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Several kernel bits can fold into one Op, and a mask with none of them, such as IN_IGNORED
// alone, gives 0.
uint32_t opsOf(uint32_t mask) {
  uint32_t ops = 0;
  auto set = [&](uint32_t bits, Op op) {
    if (mask & bits) ops |= static_cast<uint32_t>(op);
  };
  set(IN_CREATE | IN_MOVED_TO, Op::Create);
  set(IN_MODIFY, Op::Write);
  set(IN_DELETE | IN_DELETE_SELF | IN_UNMOUNT, Op::Remove);
  set(IN_MOVE_SELF | IN_MOVED_FROM, Op::Rename);
  set(IN_ATTRIB, Op::Chmod);
  return ops;
}

}  // namespace

std::string OpsString(uint32_t ops) {
  static const std::pair<Op, const char*> names[] = {
      {Op::Create, "CREATE"}, {Op::Write, "WRITE"}, {Op::Remove, "REMOVE"},
      {Op::Rename, "RENAME"}, {Op::Chmod, "CHMOD"},
  };
  std::string s;
  for (const auto& [op, name] : names) {
    if (!(ops & static_cast<uint32_t>(op))) continue;
    if (!s.empty()) s += '|';
    s += name;
  }
  return s;
}

base::Result<std::unique_ptr<Watcher>> Watcher::New() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return base::Error::OS("create", "watcher", errno);
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    // Saved first because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return base::Error::OS("create", "watcher", e);
  }
  std::unique_ptr<Watcher> w(new Watcher(fd, wake));
  // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
  // joins the thread before the members go away.
  w->reader_ = std::thread([p = w.get()] { p->run(); });
  return w;
}

Watcher::Watcher(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

Watcher::~Watcher() { Close(); }

base::Status Watcher::Add(const std::string& path) {
  if (closed_) return base::Error("watcher closed");
  int wd = ::inotify_add_watch(fd_, path.c_str(), kMask);
  if (wd < 0) return base::Error::OS("watch", path, errno);
  std::string clean = base::Clean(path);
  std::lock_guard<std::mutex> l(mu_);
  // Another name of a watched file (a link) gets the same descriptor; its
  // events carry the name added last.
  paths_[wd] = clean;
  wds_[clean] = wd;
  return std::nullopt;
}

void Watcher::Close() {
  if (closed_) return;
  closed_ = true;
  // The order matters: the signal releases a Send waiting on a full queue, the write to the
  // eventfd wakes poll, and the join makes sure that run no longer uses the descriptors when they
  // are closed.
  closing_.Close();
  uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
  ::close(wakeFd_);
}

void Watcher::forget(int wd) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = paths_.find(wd);
  if (it == paths_.end()) return;
  auto back = wds_.find(it->second);
  // The path may already be watched again under a new descriptor.
  if (back != wds_.end() && back->second == wd) wds_.erase(back);
  paths_.erase(it);
}

void Watcher::run() {
  // Aligned because events are read in place; there is room for 16 events with names of the
  // greatest length.
  alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  while (true) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      errors_->Send(base::Error::OS("poll", "watcher", errno), closing_);
      return;
    }
    // Tested before the inotify descriptor, so that closing wins over events still waiting.
    if (fds[1].revents != 0 || closing_.Closed()) return;
    if (fds[0].revents == 0) continue;

    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A descriptor that cannot be read stays unreadable: report it and
      // stop rather than spin.
      errors_->Send(base::Error::OS("read", "watcher", errno), closing_);
      return;
    }
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Advances before any continue below can skip the rest; events vary in length with the name
      // that follows them.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);

      // Handled before the lookup because an overflow event belongs to no watch.
      if (ev->mask & IN_Q_OVERFLOW) {
        if (!errors_->Send(base::Error("watcher queue overflow: events were lost"), closing_))
          return;
        continue;
      }
      std::string path;
      {
        // The lock ends with this block: forget takes mu_ itself, and a Send that waits must not
        // hold up Add.
        std::lock_guard<std::mutex> l(mu_);
        auto it = paths_.find(ev->wd);
        if (it == paths_.end()) continue;  // a watch already dropped
        path = it->second;
      }
      // The kernel drops the watch after these; the descriptor means nothing
      // from now on.
      if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) forget(ev->wd);
      uint32_t ops = opsOf(ev->mask);
      // A bare IN_IGNORED has done its work in forget and is not reported.
      if (ops == 0) continue;
      if (ev->len > 0) {
        std::string name(ev->name);  // padded with NULs
        if (!name.empty()) path = base::Join({path, name});
      }
      if (!events_->Send(Event{std::move(path), ops}, closing_)) return;
    }
  }
}

}  // namespace quorbel::builder
