#include "render/rpc_client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "render/child_process.h"
#include "render/rpc_wire.h"

namespace quorbel::render {

using clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// The system's reason for errnum, in lower case like every message here.
std::string sysReason(int errnum) { return base::Error::OS("", "", errnum).err(); }

base::Error channelError(const std::string& reason) {
  return base::Error("rpc: connection shut down (" + reason + ")");
}

// Rounds down to whole milliseconds and caps at 60000: with two minutes left it gives 60000, and
// writeCall's loop asks again. Less than one millisecond counts as no time left.
int msUntil(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60000 ? 60000 : int(left.count());
}

}  // namespace

base::Result<std::shared_ptr<rpcClient>> rpcClient::Start(const std::string& path) {
  int wake[2];
  // The wake pipe lets the destructor end a reader blocked in poll, which has no timeout of its
  // own.
  if (pipe2(wake, O_CLOEXEC) != 0) return base::Error::OS("pipe", path, errno);
  childSpec spec;
  spec.path = path;
  spec.env = currentEnviron();
  spec.stdinPipe = true;
  auto c = startChild(spec);
  if (!c) {
    close(wake[0]);
    close(wake[1]);
    return c.error();
  }
  // A call that finds the pipe full waits in poll with its deadline rather
  // than blocking in write.
  fcntl(c->stdinFd, F_SETFL, fcntl(c->stdinFd, F_GETFL) | O_NONBLOCK);
  return std::shared_ptr<rpcClient>(
      new rpcClient(c->pid, c->stdinFd, c->stdoutFd, wake[0], wake[1]));
}

rpcClient::rpcClient(pid_t pid, int in, int out, int wakeRead, int wakeWrite)
    : pid_(pid), in_(in), out_(out), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
  reader_ = std::thread([this] { readLoop(); });
}

// The order matters: closing the input shows the child its end, the byte ends the reader's poll,
// and the descriptors the reader uses are closed only after the join.
rpcClient::~rpcClient() {
  close(in_);
  in_ = -1;
  char b = 0;
  while (write(wakeWrite_, &b, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
  bool reaped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    reaped = reaped_;
  }
  // A child the reader has already waited for must not be waited for again, since its pid may
  // belong to another process by then.
  if (!reaped) reapChild(pid_, std::chrono::seconds(2), false);
  close(out_);
  close(wakeRead_);
  close(wakeWrite_);
}

// The first reason stays, so later calls report the same cause. broken_ is set and pending_
// emptied under one lock, which leaves no gap for Call to add an entry that nobody would finish.
void rpcClient::shutDown(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  if (broken_) return;
  broken_ = channelError(reason);
  for (auto& [seq, p] : pending_) {
    p->err = broken_;
    p->finished = true;
    p->done.notify_all();
  }
  pending_.clear();
}

bool rpcClient::deliver(const std::string& line, std::string& problem) {
  auto reply = parseReply(line);
  if (!reply) {
    problem = reply.error().text();
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto it = pending_.find(reply->id);
  // A reply to a call that has timed out finds nobody waiting.
  if (it == pending_.end()) return true;
  auto p = it->second;
  pending_.erase(it);
  if (reply->err) {
    p->err = std::move(reply->err);
  } else {
    p->result = std::move(reply->result);
  }
  p->finished = true;
  p->done.notify_all();
  return true;
}

void rpcClient::readLoop() {
  std::string buf;
  std::string reason;
  bool eof = false;
  char chunk[65536];
  while (reason.empty()) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      reason = "poll: " + sysReason(errno);
      break;
    }
    if (fds[1].revents) {
      reason = "client closed";
      break;
    }
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      reason = "read: " + sysReason(errno);
      break;
    }
    if (n == 0) {
      eof = true;
      reason = "unexpected EOF";
      break;
    }
    // Bytes kept from earlier reads hold no newline, so the search starts at the new ones. With
    // "ab" kept and "c\nd" read, it starts at 2, finds the newline at 3, delivers "abc" and keeps
    // "d".
    size_t scanFrom = buf.size();
    buf.append(chunk, size_t(n));
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', scanFrom)) != std::string::npos; scanFrom = start) {
      std::string line = buf.substr(start, nl - start);
      start = nl + 1;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::string problem;
      if (!deliver(line, problem)) {
        reason = problem;
        break;
      }
    }
    buf.erase(0, start);
    // Only the unfinished line is left in buf here, so the limit does not count a batch of
    // complete replies.
    if (reason.empty() && buf.size() > kMaxReply) reason = "reply too long";
  }
  if (eof) {
    // The child closed its output, most likely by ending: its exit status
    // tells the operator more than the closed pipe.
    if (auto st = waitChildUntil(pid_, clock::now() + std::chrono::seconds(1))) {
      reason = "program ended with " + exitText(*st);
      std::lock_guard<std::mutex> lock(mu_);
      reaped_ = true;
    }
  }
  shutDown(reason);
}

bool rpcClient::writeCall(const std::string& line, clock::time_point deadline,
                          std::optional<base::Error>& err) {
  {
    std::unique_lock<std::mutex> lock(writeMu_);
    if (!writeFree_.wait_until(lock, deadline, [&] { return !writing_; })) return false;
    // The turn is a flag rather than a held mutex, so waiters can give up at their deadline while
    // another thread is still writing.
    writing_ = true;
  }
  struct release {
    rpcClient* c;
    ~release() {
      {
        std::lock_guard<std::mutex> lock(c->writeMu_);
        c->writing_ = false;
      }
      c->writeFree_.notify_one();
    }
  } releaseOnReturn{this};
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = writeNoSignal(in_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      int ms = msUntil(deadline);
      if (ms == 0) break;
      pollfd fd = {in_, POLLOUT, 0};
      poll(&fd, 1, ms);
      continue;
    }
    std::string reason = "write: " + sysReason(errno);
    shutDown(reason);
    err = channelError(reason);
    return true;
  }
  if (done == line.size()) return true;
  // Part of a call on the wire leaves the stream unreadable for the child.
  if (done > 0) shutDown("write timed out");
  return false;
}

base::Result<json> rpcClient::Call(const std::string& method, const json& argument) {
  const auto timeout = timeout_.load();
  const auto deadline = clock::now() + timeout;
  auto timedOut = [&] {
    return base::Error("rpc: call " + method + " timed out after " +
                       std::to_string(timeout.count()) + " ms");
  };
  std::string line;
  auto p = std::make_shared<pending>();
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (broken_) return *broken_;
    seq = nextSeq_++;
    auto wire = callLine(seq, method, argument);
    if (!wire) return wire.error();
    line = std::move(*wire);
    pending_[seq] = p;
  }
  auto forget = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.erase(seq);
  };
  std::optional<base::Error> err;
  if (!writeCall(line, deadline, err)) {
    forget();
    return timedOut();
  }
  if (err) {
    forget();
    return *err;
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (!p->done.wait_until(lock, deadline, [&] { return p->finished; })) {
    pending_.erase(seq);
    return timedOut();
  }
  if (p->err) return *p->err;
  return std::move(p->result);
}

}  // namespace quorbel::render
