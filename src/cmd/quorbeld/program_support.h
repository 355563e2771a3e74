// The quorbeld program run as a process by the tests: started with its
// output in files, waited for within a limit, killed when a test ends early.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/quorbeld/test_support.h"
#include "http/test_client.h"

extern "C" char** environ;

namespace quorbel::quorbeld::testsupport {

// This process's environment less the entries that start with prefix.
inline std::vector<std::string> EnvironWithout(const std::string& prefix) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (!s.starts_with(prefix)) env.push_back(s);
  }
  return env;
}

// One run of a program with its output in files, in the given environment.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::string& cwd, const std::string& outDir,
          const std::string& exe, std::vector<std::string> env)
      : out_(outDir + "/stdout"), err_(outDir + "/stderr") {
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status, or -1 when the process did not end within the limit
  // (it is killed then).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int st;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }

  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Stdout() const { return ReadText(out_); }
  std::string Stderr() const { return ReadText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits, boundedly, until the server answers.
inline bool waitServing(int port) {
  for (int i = 0; i < 400; ++i) {
    auto r = http::testing::Fetch(port, "GET", "/api/v1/projects");
    if (!r.error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace quorbel::quorbeld::testsupport
