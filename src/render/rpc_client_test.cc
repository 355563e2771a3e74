#include "render/rpc_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "render/base64.h"
#include "render/test_support.h"

namespace quorbel::render {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// No test may wait on a call for longer than this, whatever goes wrong.
constexpr std::chrono::seconds kBound{20};

std::shared_ptr<rpcClient> startFake(const std::string& mode) {
  ScopedEnv env("QUORBEL_FAKE_PLUGIN_MODE", mode);
  auto c = rpcClient::Start(FAKE_PLUGIN);
  if (!c) {
    ADD_FAILURE() << c.error().text();
    return nullptr;
  }
  (*c)->SetCallTimeout(kBound);
  return *c;
}

// The argument the fake received, read back from its Render reply.
json echoed(const json& reply) {
  auto bytes = base64Decode(reply.get<std::string>());
  if (!bytes || bytes->size() < 10) return "bad reply";
  return json::parse(bytes->substr(10), nullptr, false);
}

TEST(RPCClientTest, OverlappingCallsGetTheirOwnReplies) {
  // The fake holds back replies until every thread has a call in flight,
  // then answers them newest first, so no reply arrives in call order.
  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  auto c = startFake("batch:" + std::to_string(kThreads));
  ASSERT_TRUE(c);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        json arg = {{"Mapfile", "t" + std::to_string(t) + "-" + std::to_string(i)},
                    {"Req", {{"Width", t}, {"Height", i}}}};
        auto r = c->Call("Mapnik.Render", arg);
        if (!r) {
          failures[t] = r.error().text();
          return;
        }
        if (echoed(*r) != arg) {
          failures[t] = "call " + arg.dump() + " got " + echoed(*r).dump();
          return;
        }
        ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(good.load(), kThreads * kCalls);
}

TEST(RPCClientTest, RepliesLongerThanOneReadArrive) {
  auto c = startFake("");
  ASSERT_TRUE(c);
  json arg = {{"Mapfile", std::string(300000, 'x') + "\xc3\xa4\n\"end"}};
  auto r = c->Call("Mapnik.Render", arg);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(echoed(*r), arg);
}

TEST(RPCClientTest, DyingChildFailsPendingAndLaterCalls) {
  // The fake ends on receiving the fourth call, answering none of them.
  constexpr int kThreads = 4;
  auto c = startFake("die:" + std::to_string(kThreads));
  ASSERT_TRUE(c);
  const std::string want = "rpc: connection shut down (program ended with exit status 3)";
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto r = c->Call("Mapnik.Is3", false);
      got[t] = r ? "answered " + r->dump() : r.error().text();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], want) << "thread " << t;
  for (int i = 0; i < 3; ++i) {
    auto r = c->Call("Mapnik.Render", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), want);
  }
}

TEST(RPCClientTest, ChannelFailures) {
  struct Case {
    const char* mode;
    std::chrono::milliseconds timeout;
    std::string first;  // the error of the first call
    std::string later;  // the error of the next call
  };
  const Case cases[] = {
      {"garbage", kBound, "rpc: connection shut down (invalid reply)",
       "rpc: connection shut down (invalid reply)"},
      {"errors", kBound, "fake plugin: Mapnik.Is3 failed", "fake plugin: Mapnik.Is3 failed"},
      // A child that never answers costs each call its timeout, no more.
      {"hang", std::chrono::milliseconds(200), "rpc: call Mapnik.Is3 timed out after 200 ms",
       "rpc: call Mapnik.Is3 timed out after 200 ms"},
  };
  for (const auto& c : cases) {
    auto client = startFake(c.mode);
    ASSERT_TRUE(client);
    client->SetCallTimeout(c.timeout);
    auto r = client->Call("Mapnik.Is3", false);
    ASSERT_FALSE(r.ok()) << c.mode << " answered " << r->dump();
    EXPECT_EQ(r.error().text(), c.first) << c.mode;
    r = client->Call("Mapnik.Is3", false);
    ASSERT_FALSE(r.ok()) << c.mode;
    EXPECT_EQ(r.error().text(), c.later) << c.mode;
  }
}

TEST(RPCClientTest, ChildThatStopsReading) {
  // Writing to it fails with EPIPE; the SIGPIPE must not end the test
  // program, and the client must still end the child when it goes.
  auto c = startFake("deaf");
  ASSERT_TRUE(c);
  const std::string fd0 = "/proc/" + std::to_string(c->pid()) + "/fd/0";
  for (int i = 0; i < 1000 && std::filesystem::exists(fd0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(std::filesystem::exists(fd0)) << "the fake kept its standard input";
  for (int i = 0; i < 2; ++i) {
    auto r = c->Call("Mapnik.Is3", false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "rpc: connection shut down (write: broken pipe)");
  }
}

TEST(RPCClientTest, ArgumentThatJSONCannotCarry) {
  auto c = startFake("");
  ASSERT_TRUE(c);
  auto r = c->Call("Mapnik.RegisterFonts", std::string("/fonts/\xff"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "rpc: argument of Mapnik.RegisterFonts is not valid UTF-8");
  // Nothing was sent, so the channel still works.
  r = c->Call("Mapnik.Is3", false);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, json(true));
}

TEST(RPCClientTest, StartFailures) {
  TempDir tmp;
  writeFile(tmp / "plain", "not a program\n", 0644);
  const std::pair<std::string, std::string> cases[] = {
      {tmp / "missing", "start " + tmp / "missing" + ": no such file or directory"},
      {tmp / "plain", "start " + tmp / "plain" + ": permission denied"},
      {tmp.path(), "start " + tmp.path() + ": permission denied"},
  };
  for (const auto& [path, want] : cases) {
    auto c = rpcClient::Start(path);
    ASSERT_FALSE(c.ok()) << path;
    EXPECT_EQ(c.error().text(), want);
  }
}

TEST(RPCClientTest, ClosingEndsTheChild) {
  pid_t pid;
  {
    auto c = startFake("hang");
    ASSERT_TRUE(c);
    pid = c->pid();
    ASSERT_GT(pid, 0);
  }
  // Reaped by the client: no such child remains.
  EXPECT_EQ(kill(pid, 0), -1);
}

}  // namespace
}  // namespace quorbel::render
