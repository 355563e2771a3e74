/*
 * Runs a program with posix_spawn, its output going to a pipe, and collects its wait status within
 * a time limit. startChild checks the strings, opens the pipes, sets up the child's descriptors,
 * directory and signals, and returns the pid with our pipe ends. From then on the caller owns
 * these: it has to close the descriptors and reap the pid, for which reapChild polls through
 * waitChildUntil. The status obtained is the raw one of waitpid, to be read with exitedCleanly or
 * exitText.
 */
#include "render/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quorbel::render {

namespace {

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Setting fd to -1 makes a second call harmless, which startChild needs when closeAll runs after
// some ends are closed already.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A pipe end numbered 0 to 2 would be its own dup2 target, which keeps the
// close-on-exec flag and leaves the child without that stream.
bool liftAboveStdio(int& fd) {
  if (fd > 2) return true;
  // Takes the lowest free number from 3 up. If the server runs with its standard input closed, a
  // pipe end may be given number 0; it then moves to 3 or higher and 0 is free again.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

}  // namespace

std::vector<std::string> currentEnviron() {
  std::vector<std::string> env;
  // The pointer itself can be null, for instance after clearenv.
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

base::Result<child> startChild(const childSpec& spec) {
  if (hasNul(spec.path) || hasNul(spec.dir)) {
    return base::Error::OS("start", spec.path, EINVAL);
  }
  for (const auto& e : spec.env) {
    if (hasNul(e) || e.find('=') == std::string::npos) {
      return base::Error::OS("start", spec.path, EINVAL);
    }
  }

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  auto closeAll = [&] {
    closeFd(in[0]);
    closeFd(in[1]);
    closeFd(out[0]);
    closeFd(out[1]);
  };
  if ((spec.stdinPipe && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0) {
    // Saved first, because the close calls in closeAll may overwrite errno.
    int err = errno;
    closeAll();
    return base::Error::OS("pipe", spec.path, err);
  }
  if ((spec.stdinPipe && (!liftAboveStdio(in[0]) || !liftAboveStdio(in[1]))) ||
      !liftAboveStdio(out[0]) || !liftAboveStdio(out[1])) {
    int err = errno;
    closeAll();
    return base::Error::OS("pipe", spec.path, err);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added. The dup2 steps must precede
  // the closing of everything from 3 up, which includes the original pipe ends; the copies at 0
  // and 1 are made without close-on-exec and survive.
  if (spec.stdinPipe) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.dir.c_str());
  // Descriptors that other parts of the server opened without close-on-exec
  // must not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 stands for a new group numbered like the child's pid, which is why reapChild can
    // address it as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  // The signal mask also passes through exec, so signals blocked in the calling thread would stay
  // blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals are inherited across exec; the child starts with the
  // default handling of all of them.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);

  // These arrays only borrow the strings of spec, which outlive the spawn call; the casts are
  // there for its parameter types.
  std::vector<char*> argv = {const_cast<char*>(spec.path.c_str()), nullptr};
  std::vector<char*> envp;
  envp.reserve(spec.env.size() + 1);
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The error number is the return value; errno is not used for it.
  int rc = posix_spawn(&pid, spec.path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the child's ends must go: while out[1] stayed open here, a reader of out[0]
  // would not see end of file when the child exits.
  closeFd(in[0]);
  closeFd(out[1]);
  if (rc != 0) {
    closeAll();
    // The spawn reports a missing working directory like a missing program;
    // say which of the two it was.
    if (!spec.dir.empty()) {
      struct stat st;
      // 0 means the directory is there, so rc is reported for the program instead.
      int err = ::stat(spec.dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
      if (err != 0) {
        return base::Error("start " + spec.path + ": " +
                           base::Error::OS("chdir", spec.dir, err).text());
      }
    }
    return base::Error::OS("start", spec.path, rc);
  }
  child c;
  c.pid = pid;
  c.stdinFd = in[1];
  c.stdoutFd = out[0];
  return c;
}

std::optional<int> waitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // The pause doubles from 1 ms to 64 ms and stays there, so a quick exit is noticed early and a
  // long wait costs little. It is cut to the time left before the deadline, and a deadline already
  // past still gets one check.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

std::optional<int> reapChild(pid_t pid, std::chrono::milliseconds grace, bool group) {
  using clock = std::chrono::steady_clock;
  if (auto st = waitChildUntil(pid, clock::now() + grace)) return st;
  // The group form needs a child started with ownGroup; otherwise no group has that number.
  kill(group ? -pid : pid, SIGKILL);
  return waitChildUntil(pid, clock::now() + std::chrono::seconds(5));
}

std::string exitText(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
  return "wait status " + std::to_string(waitStatus);
}

bool exitedCleanly(int waitStatus) { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0; }

ssize_t writeNoSignal(int fd, const char* data, size_t size) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  // A SIGPIPE pending before the write is not ours to discard.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    timespec zero = {0, 0};
    // With a zero timeout this takes the pending signal without waiting, and it has to happen
    // before the old mask returns, or the signal would be delivered.
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

}  // namespace quorbel::render
