/*
 * Runs the Mapnik client against a fake plug-in process and checks both the results and the lines
 * that went over the pipe. startFake picks the fake's behaviour through environment variables, and
 * readCalls reads back the log the fake wrote. Further tests cover the lookup of the program on a
 * search path or beside argv0, and what a failed lookup or start reports. Paths are built in
 * temporary directories, so the results can be compared as whole strings.
 */
#include "render/mapnik.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "render/test_support.h"

namespace quorbel::render {
namespace {

using nlohmann::json;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

constexpr char kNotFound[] = "exec: \"quorbel-mapnik\": executable file not found in $PATH";
// The length of 10 is needed because byte 8 is NUL: built from the bare literal, the string would
// end after the eight signature bytes.
const std::string kImageStart("\x89PNG\r\n\x1a\n\x00\xff", 10);

// A plug-in started from the fake, in the given mode, logging every call
// line it receives into log (when given).
std::shared_ptr<Mapnik> startFake(const std::string& mode, const std::string& log = "") {
  // A child receives its environment when it is started, so both variables need to hold only until
  // startMapnik has returned.
  ScopedEnv m("QUORBEL_FAKE_PLUGIN_MODE", mode);
  ScopedEnv l("QUORBEL_FAKE_PLUGIN_LOG", log);
  auto p = startMapnik(FAKE_PLUGIN);
  if (!p) {
    ADD_FAILURE() << p.error().text();
    return nullptr;
  }
  (*p)->client()->SetCallTimeout(std::chrono::seconds(20));
  return *p;
}

// The fake flushes each line before it answers, so once a call has returned, its line can be read
// here although the plug-in is still running.
std::vector<json> readCalls(const std::string& log) {
  std::vector<json> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
  return calls;
}

TEST(MapnikTest, NameOfThePlugin) { EXPECT_EQ(mapnikPluginName, "quorbel-mapnik"); }

TEST(MapnikTest, WithoutClientNothingIsCalled) {
  const Mapnik m;
  const std::string want = "mapnik plugin not initialized";
  auto is3 = m.Is3();
  ASSERT_FALSE(is3.ok());
  EXPECT_EQ(is3.error().text(), want);
  auto fonts = m.RegisterFonts("/fonts");
  // RegisterFonts returns an optional error, so a value means failure, the opposite sense of ok()
  // on the other two calls.
  ASSERT_TRUE(fonts.has_value());
  EXPECT_EQ(fonts->text(), want);
  auto img = m.Render("/a.xml", Request{});
  ASSERT_FALSE(img.ok());
  EXPECT_EQ(img.error().text(), want);
}

TEST(MapnikTest, CallsOnTheWire) {
  TempDir tmp;
  const std::string log = tmp / "calls.log";
  auto m = startFake("", log);
  ASSERT_TRUE(m);

  auto is3 = m->Is3();
  ASSERT_TRUE(is3.ok()) << is3.error().text();
  EXPECT_TRUE(*is3);
  auto fonts = m->RegisterFonts("/usr/share/fonts/DejaVu Sans");
  EXPECT_FALSE(fonts.has_value()) << fonts->text();

  Request req;
  req.Width = 256;
  req.Height = 128;
  // These numbers are compared exactly after a trip through JSON text, so a writer that dropped
  // digits of -20037508.342789244 would fail the test.
  req.BBOX = {-20037508.342789244, -1.5, 0.1, 3e6};
  req.EPSGCode = 3857;
  req.Format = "png256";
  auto img = m->Render("/styles/quorbel-style-1.xml", req);
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img->substr(0, kImageStart.size()), kImageStart);  // bytes, not text
  // The record's field names are the protocol: exactly these, nothing else.
  const json wantArg = {
      {"Mapfile", "/styles/quorbel-style-1.xml"},
      {"Req",
       {{"Width", 256},
        {"Height", 128},
        {"BBOX", {-20037508.342789244, -1.5, 0.1, 3e6}},
        {"EPSGCode", 3857},
        {"Format", "png256"}}},
  };
  // After the ten leading bytes the fake appends the argument it received as JSON text, so the
  // rest of the image shows what arrived.
  json gotArg = json::parse(img->substr(kImageStart.size()));
  EXPECT_EQ(gotArg, wantArg);
  // Integers stay integers on the wire: a decoder into 64-bit integers
  // refuses 256.0.
  for (const char* field : {"Width", "Height", "EPSGCode"}) {
    EXPECT_TRUE(gotArg["Req"][field].is_number_integer()) << field << " " << gotArg.dump();
  }

  auto calls = readCalls(log);
  ASSERT_EQ(calls.size(), 3u);
  const std::pair<const char*, json> want[] = {
      {"Mapnik.Is3", json::array({false})},
      {"Mapnik.RegisterFonts", json::array({"/usr/share/fonts/DejaVu Sans"})},
      {"Mapnik.Render", json::array({wantArg})},
  };
  // A set drops duplicates, so three calls leave three entries only if no two shared an id.
  std::set<uint64_t> ids;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].at("method"), want[i].first);
    EXPECT_EQ(calls[i].at("params"), want[i].second) << want[i].first;
    // The three members are method, params and id; a further member in the call would fail here.
    EXPECT_EQ(calls[i].size(), 3u) << calls[i].dump();
    ids.insert(calls[i].at("id").get<uint64_t>());
  }
  EXPECT_EQ(ids.size(), 3u);  // one sequence number per call
}

TEST(MapnikTest, PluginErrorsComeBackUnchanged) {
  auto m = startFake("errors");
  ASSERT_TRUE(m);
  auto is3 = m->Is3();
  ASSERT_FALSE(is3.ok());
  // The text must be the plug-in's own, with no prefix added on the way through the client.
  EXPECT_EQ(is3.error().text(), "fake plugin: Mapnik.Is3 failed");
  auto fonts = m->RegisterFonts("/fonts");
  ASSERT_TRUE(fonts.has_value());
  EXPECT_EQ(fonts->text(), "fake plugin: Mapnik.RegisterFonts failed");
  auto img = m->Render("/a.xml", Request{});
  ASSERT_FALSE(img.ok());
  EXPECT_EQ(img.error().text(), "fake plugin: Mapnik.Render failed");
}

TEST(MapnikTest, DeadPluginFailsEveryCall) {
  auto m = startFake("die:1");
  ASSERT_TRUE(m);
  // In this mode the fake exits with status 3 on the first line it reads, before answering. The
  // call in flight must get this error, and so must the later ones, which find the program already
  // gone.
  const std::string want = "rpc: connection shut down (program ended with exit status 3)";
  auto img = m->Render("/a.xml", Request{});
  ASSERT_FALSE(img.ok());
  EXPECT_EQ(img.error().text(), want);
  auto is3 = m->Is3();
  ASSERT_FALSE(is3.ok());
  EXPECT_EQ(is3.error().text(), want);
  auto fonts = m->RegisterFonts("/fonts");
  ASSERT_TRUE(fonts.has_value());
  EXPECT_EQ(fonts->text(), want);
}

TEST(MapnikTest, FindsThePlugin) {
  TempDir tmp;
  // Each candidate has a directory of its own, so the path returned tells which place won. In the
  // first case both places hold a file, and the search path goes first.
  writeFile(tmp / "path/quorbel-mapnik", "", 0755);
  writeFile(tmp / "server/quorbel-mapnik", "", 0755);
  writeFile(tmp / "plain/quorbel-mapnik", "", 0644);
  std::filesystem::create_directories(tmp / "empty");
  // The relative argv0 values below are resolved against this directory.
  ScopedCwd cwd(tmp.path());
  struct Case {
    std::string dirs, argv0, want;
  };
  // No quorbeld is created anywhere: only the directory part of argv0 counts, and the program
  // itself is not looked at.
  const Case cases[] = {
      {tmp / "path", tmp / "server/quorbeld", tmp / "path/quorbel-mapnik"},
      {tmp / "empty", tmp / "server/quorbeld", tmp / "server/quorbel-mapnik"},
      // Beside a program started by a relative path: made absolute.
      {tmp / "empty", "server/quorbeld", tmp / "server/quorbel-mapnik"},
      {tmp / "empty", "./server/../server/quorbeld", tmp / "server/quorbel-mapnik"},
      // Beside the server any file will do; starting it shows whether it runs.
      {tmp / "empty", tmp / "plain/quorbeld", tmp / "plain/quorbel-mapnik"},
      {tmp / "empty", tmp / "empty/quorbeld", kNotFound},
      {tmp / "empty", "", kNotFound},
      {"", tmp / "path/quorbeld", tmp / "path/quorbel-mapnik"},
  };
  for (const auto& c : cases) {
    auto got = findMapnikPlugin(c.dirs, c.argv0);
    // Path and error text go through one comparison, so want holds whichever of the two the case
    // should give.
    EXPECT_EQ(got ? *got : got.error().text(), c.want) << c.dirs << " " << c.argv0;
  }
}

TEST(MapnikTest, NewMapnikStartsThePluginFromThePath) {
  TempDir tmp;
  // The lookup goes by the name of the link, while starting it runs the fake.
  ASSERT_EQ(symlink(FAKE_PLUGIN, (tmp / "quorbel-mapnik").c_str()), 0);
  ScopedEnv mode("QUORBEL_FAKE_PLUGIN_MODE", "");
  ScopedEnv path("PATH", tmp.path());
  auto m = NewMapnik();
  ASSERT_TRUE(m.ok()) << m.error().text();
  (*m)->client()->SetCallTimeout(std::chrono::seconds(20));
  auto is3 = (*m)->Is3();
  ASSERT_TRUE(is3.ok()) << is3.error().text();
  EXPECT_TRUE(*is3);
}

TEST(MapnikTest, NewMapnikFailures) {
  TempDir tmp;
  {
    // Neither on the path nor beside this test program.
    ScopedEnv path("PATH", tmp.path());
    auto m = NewMapnik();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), kNotFound);
  }
  writeFile(tmp / "quorbel-mapnik", "", 0755);  // executable, but no program
  // Calling startMapnik directly skips the lookup, so the error comes from the start itself.
  auto m = startMapnik(tmp / "quorbel-mapnik");
  ASSERT_FALSE(m.ok());
  // The slash binds tighter than the plus, so the path is joined before the texts around it are
  // added.
  EXPECT_EQ(m.error().text(), "start " + tmp / "quorbel-mapnik" + ": exec format error");
}

TEST(MapnikTest, ProgramArg0IsHowThisProgramWasStarted) {
  std::string arg0 = programArg0();
  ASSERT_FALSE(arg0.empty());
  // Only the file name is compared, since the directory part depends on how the test was launched.
  // The name must match that of the built test program.
  EXPECT_EQ(std::filesystem::path(arg0).filename(), "render_mapnik_test");
}

}  // namespace
}  // namespace quorbel::render
