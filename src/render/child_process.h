// Starting programs as child processes, directly (no shell), and reaping them
// within a bounded time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace quorbel::render {

struct childSpec {
  std::string path;              // the program file, run with no arguments
  std::vector<std::string> env;  // "NAME=value" entries, the child's whole environment
  std::string dir;               // its working directory; empty keeps ours
  bool stdinPipe = false;        // a pipe to its standard input; else /dev/null
  bool ownGroup = false;         // its own process group, so a kill reaches its children too
};

// A started child. Our pipe ends are close-on-exec, so no other child holds
// them open; its standard error is ours.
struct child {
  pid_t pid = -1;
  int stdinFd = -1;   // write end of its standard input, when asked for
  int stdoutFd = -1;  // read end of its standard output
};

// Fails with "start PATH: reason" when the program cannot be started (not
// found, not executable, working directory missing), and on an entry with a
// NUL byte, which the system would cut short.
base::Result<child> startChild(const childSpec& spec);

// The entries of this process's environment.
std::vector<std::string> currentEnviron();

// The wait status of pid once it has ended, or nullopt when it still runs at
// the deadline (or was reaped already).
std::optional<int> waitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Waits up to grace for pid to end, then kills it (its group when group is
// set) and waits once more; the wait status, or nullopt when it never ended.
std::optional<int> reapChild(pid_t pid, std::chrono::milliseconds grace, bool group);

// "exit status 3", "signal 9", for error texts.
std::string exitText(int waitStatus);

// True for a child that exited by itself with status 0.
bool exitedCleanly(int waitStatus);

// write(2) that never raises SIGPIPE in the server when the reader is gone:
// the signal stays blocked in this thread during the call and a SIGPIPE it
// caused is discarded; the caller sees EPIPE.
ssize_t writeNoSignal(int fd, const char* data, size_t size);

}  // namespace quorbel::render
