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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/quorbeld/program_support.h"
#include "cmd/quorbeld/test_support.h"
#include "http/test_client.h"
#include "version.h"

namespace quorbel::quorbeld {
namespace {

using testsupport::FreePort;
using testsupport::Process;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::waitServing;
using testsupport::WriteText;

// Each test starts the real program as a child process in a fresh temporary tree: cwd is its
// working directory, logs takes its output, and bin holds the link it is started through. Tests
// put configuration and styles into the tree, call run(), and judge by exit status, output and
// files left behind.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    cwd_ = dir_.path() + "/cwd";
    logs_ = dir_.path() + "/logs";
    // A run that is to serve needs an app directory, and findAppDir falls back to the working
    // directory when none lies beside the program. NoAppDirectoryIsFatal takes it away again.
    std::filesystem::create_directories(cwd_ + "/app");
    std::filesystem::create_directories(logs_);
    // Started through a link in a directory of its own, the server finds no
    // plug-in beside it, as the build puts one beside the real program.
    exe_ = dir_.path() + "/bin/quorbeld";
    std::filesystem::create_directories(dir_.path() + "/bin");
    std::filesystem::create_symlink(QUORBEL_EXE, exe_);
  }
  // No plug-in and no MapServer configuration from the test's own
  // environment: the server starts without the Mapnik renderer. Entries of
  // extraEnv ("NAME=value") replace those of the same name.
  Process run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (auto& e : testsupport::EnvironWithout("MAPSERVER_CONFIG_FILE=")) {
      // The name keeps its "=", so "PATH=/usr/bin" gives "PATH=" and an extra entry "PATHX=1" does
      // not replace it. An entry without "=" gives an empty name, which matches whatever is in
      // extraEnv.
      auto name = e.substr(0, e.find('=') + 1);
      bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                  [&](const std::string& x) { return x.starts_with(name); });
      if (!replaced) env.push_back(e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Process(args, cwd_, logs_, exe_, env);
  }

  TempDir dir_;
  std::string cwd_, logs_, exe_;
};

// main() answers -version before it loads the configuration, so the missing file of the second
// case must not matter.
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
  // makeDirs() finds /dev in place, then meets /dev/null, which exists but is no directory. That
  // yields the "not a directory" line below without needing special permissions.
  WriteText(cwd_ + "/bad-out.tml", "out_dir = \"/dev/null/styles\"\n");
  const struct {
    std::vector<std::string> args;
    // 2 comes from parseFlags(), which also prints the usage text; 1 comes from fatal() in main(),
    // after one log line.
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
      // Only the end is compared, since the logger puts text of its own in front of the message.
      EXPECT_TRUE(p.Stderr().ends_with(c.lastLine)) << p.Stderr();
    }
  }
}

TEST_F(ProgramTest, NoAppDirectoryIsFatal) {
  // This succeeds because the directory is still empty; remove() does not delete a filled one.
  std::filesystem::remove(cwd_ + "/app");
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(FreePort())});
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_TRUE(p.Stderr().ends_with(" quorbel ./app dir not found\n")) << p.Stderr();
}

TEST_F(ProgramTest, TakenAddressIsFatal) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one; getsockname() below reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The socket stays open and listening until the child has exited, so the child cannot bind the
  // same port.
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
  EXPECT_EQ(p.Wait(), 1);
  ::close(fd);
  // The line is logged before Listen() is tried, so it appears even though the address is taken.
  EXPECT_NE(p.Stderr().find("listening on http://127.0.0.1:"), std::string::npos) << p.Stderr();
}

// Without -config a missing quorbeld.tml is accepted, and the styles are then looked for in the
// working directory.
TEST_F(ProgramTest, DefaultConfigurationServesTheWorkingDirectory) {
  WriteText(cwd_ + "/here.mml", "{\"Name\": \"here\"}");
  const int port = FreePort();
  Process p = run({"-listen", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(waitServing(port)) << p.Stderr();
  auto list = http::testing::Fetch(port, "GET", "/api/v1/projects");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"name\":\"here\""), std::string::npos) << list.body;
  auto root = http::testing::Fetch(port, "GET", "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.Header("Location"), "/quorbel/");
  // The editor's route is "/quorbel/" with its slash; the bare name matches no route and is not
  // redirected.
  EXPECT_EQ(http::testing::Fetch(port, "GET", "/quorbel").status, 404);

  // The interrupt task ends the process with std::_Exit, which flushes no stdio buffers. Its own
  // fflush(stdout) is what brings out access log lines still buffered, such as the one looked for
  // below.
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
  // ClearAll() must leave files alone that are not built styles, even in its own output directory.
  WriteText(out + "/keep.txt", "not a style");
  WriteText(cwd_ + "/q.tml", "styles_dir = \"" + styles + "\"\nout_dir = \"" + out + "\"\n");
  const int port = FreePort();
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
  // One file from the earlier run plus one style for each of the two renderers: 1 + 2 = 3.
  EXPECT_EQ(built, 3u);

  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1);
  // The leftover from the earlier run goes too, so the clean-up covers more than what this process
  // built.
  EXPECT_EQ(testsupport::Names(out), std::vector<std::string>{"keep.txt"});
}

TEST_F(ProgramTest, APluginThatNeverAnswersDoesNotKeepTheServerFromServing) {
  const std::string bin = dir_.path() + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(FAKE_PLUGIN, bin + "/quorbel-mapnik");
  // Three directories mean three RegisterFonts calls before Is3. If each call had ten seconds of
  // its own, start-up could take 40 seconds; with one shared limit it stays near ten.
  WriteText(cwd_ + "/q.tml", "[Mapnik]\nfont_dirs = [\"/a\", \"/b\", \"/c\"]\n");
  const char* path = getenv("PATH");
  const int port = FreePort();
  Process p = run({"-config", "q.tml", "-listen", "127.0.0.1:" + std::to_string(port)},
                  {"PATH=" + bin + ":" + (path ? path : ""), "QUORBEL_FAKE_PLUGIN_MODE=hang"});
  // Start-up gives the plug-in ten seconds in all; this waits about twice
  // that.
  bool serving = waitServing(port) || waitServing(port);
  ASSERT_TRUE(serving) << p.Stderr();
  const std::string err = p.Stderr();
  // Both lines are expected: the plug-in process did start, and only its answers are missing.
  EXPECT_NE(err.find("Mapnik plugin available\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Mapnik plugin: no answer at start-up within 10000 ms\n"), std::string::npos)
      << err;
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1);
}

}  // namespace
}  // namespace quorbel::quorbeld
