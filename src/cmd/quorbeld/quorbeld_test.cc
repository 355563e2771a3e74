// The quorbeld program as a process: its exits, the default configuration,
// and the interrupt that removes the built style files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/quorbeld/test_support.h"
#include "http/test_client.h"
#include "version.h"

namespace quorbel::quorbeld {
namespace {

using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

extern "C" char** environ;

// One run of the program with its output in files.
class Process {
 public:
  // extraEnv entries ("NAME=value") replace those of the same name.
  Process(const std::vector<std::string>& args, const std::string& cwd, const std::string& outDir,
          const std::vector<std::string>& extraEnv = {})
      : out_(outDir + "/stdout"), err_(outDir + "/stderr") {
    std::vector<std::string> argv{QUORBEL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // No plug-in and no MapServer configuration from the test's own
    // environment: the server starts without the Mapnik renderer.
    std::vector<std::string> env;
    auto replaced = [&](const std::string& s) {
      for (const auto& x : extraEnv) {
        if (s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1)) return true;
      }
      return false;
    };
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (!s.starts_with("MAPSERVER_CONFIG_FILE=") && !replaced(s)) env.push_back(s);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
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

// A port on 127.0.0.1 that was free a moment ago.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Waits, boundedly, until the server answers.
bool waitServing(int port) {
  for (int i = 0; i < 400; ++i) {
    auto r = http::testing::Fetch(port, "GET", "/api/v1/projects");
    if (!r.error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    cwd_ = dir_.path() + "/cwd";
    logs_ = dir_.path() + "/logs";
    std::filesystem::create_directories(cwd_ + "/app");
    std::filesystem::create_directories(logs_);
  }
  Process run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return Process(args, cwd_, logs_, env);
  }

  TempDir dir_;
  std::string cwd_, logs_;
};

TEST_F(ProgramTest, VersionEndsAtOnce) {
  for (auto args : {std::vector<std::string>{"-version"},
                    std::vector<std::string>{"-version", "-config", "/no/such.tml"}}) {
    Process p = run(args);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(p.Stdout(), Version + "\n");
    EXPECT_EQ(p.Stderr(), "");
  }
}

TEST_F(ProgramTest, FatalStarts) {
  WriteText(cwd_ + "/bad-out.tml", "out_dir = \"/dev/null/styles\"\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string lastLine;  // the end of standard error
  } cases[] = {
      {{"-nosuchoption"}, 2, ""},
      {{"-max-body", "lots"}, 2, ""},
      {{"-max-body", "0"}, 2, ""},
      {{"-builder", "foo"}, 1, " unknown -builder foo\n"},
      {{"-config", "missing.tml"}, 1, " open missing.tml: no such file or directory\n"},
      {{"-config", "bad-out.tml"},
       1,
       " unable to create outdir: mkdir /dev/null: not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Process p = run(c.args);
    EXPECT_EQ(p.Wait(), c.status);
    if (c.status == 2) {
      EXPECT_NE(p.Stderr().find("Usage of "), std::string::npos) << p.Stderr();
      EXPECT_NE(p.Stderr().find("-listen"), std::string::npos) << p.Stderr();
    } else {
      EXPECT_TRUE(p.Stderr().ends_with(c.lastLine)) << p.Stderr();
    }
  }
}

TEST_F(ProgramTest, NoAppDirectoryIsFatal) {
  std::filesystem::remove(cwd_ + "/app");
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(freePort())});
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_TRUE(p.Stderr().ends_with(" quorbel ./app dir not found\n")) << p.Stderr();
}

TEST_F(ProgramTest, TakenAddressIsFatal) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
  EXPECT_EQ(p.Wait(), 1);
  ::close(fd);
  EXPECT_NE(p.Stderr().find("listening on http://127.0.0.1:"), std::string::npos) << p.Stderr();
}

TEST_F(ProgramTest, DefaultConfigurationServesTheWorkingDirectory) {
  WriteText(cwd_ + "/here.mml", "{\"Name\": \"here\"}");
  const int port = freePort();
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(waitServing(port)) << p.Stderr();
  auto list = http::testing::Fetch(port, "GET", "/api/v1/projects");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"name\":\"here\""), std::string::npos) << list.body;
  auto root = http::testing::Fetch(port, "GET", "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.Header("Location"), "/quorbel/");
  EXPECT_EQ(http::testing::Fetch(port, "GET", "/quorbel").status, 404);

  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1);
  const std::string err = p.Stderr();
  EXPECT_NE(err.find("Mapnik plugin: "), std::string::npos) << err;
  EXPECT_NE(err.find("listening on http://127.0.0.1:" + std::to_string(port) + "\n"),
            std::string::npos)
      << err;
  // The access log goes to standard output.
  EXPECT_NE(p.Stdout().find("\"GET /api/v1/projects HTTP/1.1\" 200 "), std::string::npos)
      << p.Stdout();
}

TEST_F(ProgramTest, InterruptRemovesTheBuiltStyles) {
  const std::string styles = dir_.path() + "/styles", out = dir_.path() + "/out";
  WriteText(styles + "/p.mml", R"({"Name": "p", "Stylesheet": ["s.mss"], "Layer": [
    {"id": "roads", "Datasource": {"type": "postgis", "table": "roads"}}]})");
  WriteText(styles + "/s.mss", "#roads { line-color: #f00; }\n");
  // Left by an earlier run.
  WriteText(out + "/quorbel-style-1.xml", "<Map/>");
  WriteText(out + "/keep.txt", "not a style");
  WriteText(cwd_ + "/q.tml", "styles_dir = \"" + styles + "\"\nout_dir = \"" + out + "\"\n");
  const int port = freePort();
  Process p = run({"-config", "q.tml", "-listen", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(waitServing(port)) << p.Stderr();
  for (const char* renderer : {"mapnik", "mapserver"}) {
    // The style is built; rendering fails without the renderers' set-up.
    auto r = http::testing::Fetch(port, "GET",
                                  std::string("/api/v1/map?WIDTH=1&HEIGHT=1&BBOX=0,0,1,1&mml=p.mml"
                                              "&RENDERER=") +
                                      renderer);
    EXPECT_EQ(r.status, 500);
  }
  size_t built = 0;
  for (const auto& e : std::filesystem::directory_iterator(out))
    built += e.path().filename().string().starts_with("quorbel-style-");
  EXPECT_EQ(built, 3u);

  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_EQ(testsupport::Names(out), std::vector<std::string>{"keep.txt"});
}

TEST_F(ProgramTest, APluginThatNeverAnswersDoesNotKeepTheServerFromServing) {
  const std::string bin = dir_.path() + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(FAKE_PLUGIN, bin + "/quorbel-mapnik");
  WriteText(cwd_ + "/q.tml", "[Mapnik]\nfont_dirs = [\"/a\", \"/b\", \"/c\"]\n");
  const char* path = getenv("PATH");
  const int port = freePort();
  Process p = run({"-config", "q.tml", "-listen", "127.0.0.1:" + std::to_string(port)},
                  {"PATH=" + bin + ":" + (path ? path : ""), "QUORBEL_FAKE_PLUGIN_MODE=hang"});
  // Start-up gives the plug-in ten seconds in all; this waits about twice
  // that.
  bool serving = waitServing(port) || waitServing(port);
  ASSERT_TRUE(serving) << p.Stderr();
  const std::string err = p.Stderr();
  EXPECT_NE(err.find("Mapnik plugin available\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Mapnik plugin: no answer at start-up within 10000 ms\n"), std::string::npos)
      << err;
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1);
}

}  // namespace
}  // namespace quorbel::quorbeld
