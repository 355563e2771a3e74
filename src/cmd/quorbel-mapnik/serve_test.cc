/*
 * Runs the whole serving loop over pipes with small handlers in place of Mapnik. Input text goes
 * in through one thread while another gathers the replies, which the tests then parse and compare.
 * Since replies come in the order the calls finish, tests with differing results match them by id.
 * The cases cover many calls, parallel calls, faulty lines and a failing read.
 */
#include "cmd/quorbel-mapnik/serve.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

namespace quorbel::cmd::mapnikplugin {
namespace {

using nlohmann::json;

// Runs Serve over pipes: input is written, then closed; answers the reply
// lines in the order they came.
std::vector<std::string> serveLines(const std::string& input, const Handler& handle,
                                    ServeOptions options = {}) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  // Writing and reading have threads of their own, because a full pipe in either direction could
  // otherwise block Serve for good.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Gives Serve its end of input, without which it would not return.
    close(in[1]);
  });
  std::string output;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, size_t(n));
  });
  {
    ReplyChannel channel(out[1]);
    EXPECT_EQ(Serve(in[0], channel, handle, options), std::nullopt);
  }
  // Serve has returned, so the last reply is written; closing this end lets the reader's loop
  // finish before it is joined.
  close(out[1]);
  writer.join();
  reader.join();
  close(in[0]);
  close(out[0]);
  std::vector<std::string> lines;
  // Collects complete lines only: text after the last line end is left out, so a reply lacking one
  // would show up as missing.
  for (size_t start = 0, nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(output.substr(start, nl - start));
  return lines;
}

// Answers with the argument itself, except for two method names that stand for a returned error
// and a thrown exception.
base::Result<json> echo(const render::wireCall& c) {
  if (c.method == "T.Fail") return base::Error("it failed");
  if (c.method == "T.Throw") throw std::runtime_error("thrown");
  return c.argument;
}

std::string callText(int id, const std::string& method, const json& arg) {
  return render::callLine(id, method, arg).value();
}

TEST(ServeTest, EveryCallGetsItsReply) {
  std::string input;
  for (int i = 0; i < 50; ++i) input += callText(i, "T.Echo", "arg" + std::to_string(i));
  // 50 calls against a queue limit of 3 make the reader outrun the queue, and none may be lost.
  auto lines = serveLines(input, echo, {.threads = 4, .queueLimit = 3});
  ASSERT_EQ(lines.size(), 50u);
  std::map<int, std::string> results;
  for (const auto& l : lines) {
    auto r = render::parseReply(l);
    ASSERT_TRUE(r.ok()) << l;
    ASSERT_FALSE(r->err) << l;
    results[int(r->id)] = r->result.get<std::string>();
  }
  // Still 50 after keying by id, so no id was answered twice.
  ASSERT_EQ(results.size(), 50u);
  for (const auto& [id, arg] : results) EXPECT_EQ(arg, "arg" + std::to_string(id));
}

TEST(ServeTest, CallsRunSideBySide) {
  // Each call waits until four calls are in progress at once; one thread
  // at a time would never get there and every call would give up.
  constexpr int kAtOnce = 4;
  std::mutex mu;
  std::condition_variable cv;
  int inProgress = 0;
  bool reached = false;
  auto handle = [&](const render::wireCall&) -> base::Result<json> {
    std::unique_lock<std::mutex> lock(mu);
    // The fourth call to arrive sets the flag and wakes the others. The flag stays set, so a late
    // waiter passes too.
    if (++inProgress == kAtOnce) reached = true;
    cv.notify_all();
    // The time limit turns missing parallelism into a false result instead of a test that hangs.
    bool ok = cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached; });
    return json(ok);
  };
  std::string input;
  for (int i = 0; i < kAtOnce; ++i) input += callText(i, "T.Wait", false);
  auto lines = serveLines(input, handle, {.threads = kAtOnce, .queueLimit = 1});
  ASSERT_EQ(lines.size(), size_t(kAtOnce));
  for (const auto& l : lines) EXPECT_EQ(render::parseReply(l)->result, json(true)) << l;
}

TEST(ServeTest, FaultyLinesAndFailingCalls) {
  // The 300 letters alone exceed the maxLine of 200 used below, so id 90 must not appear among the
  // replies.
  const std::string overlong = callText(90, "T.Echo", std::string(300, 'x'));
  const std::string input =
      "\n  \r\n"          // blank: skipped
      "no json at all\n"  // no id: dropped
      R"({"id":"x1","method":"T.Echo"})"
      "\n"  // no argument
      + callText(2, "T.Fail", 0) + callText(3, "T.Throw", 0) + overlong +
      callText(4, "T.Echo", "after") +
      // The last call may lack its line end.
      R"({"id":5,"method":"T.Echo","params":["last"]})";
  // A single worker, so the calls after the failing and throwing ones also show that it survived
  // both.
  auto lines = serveLines(input, echo, {.threads = 1, .maxLine = 200});
  std::map<std::string, std::string> got;  // id's JSON -> error or result's JSON
  for (const auto& l : lines) {
    json r = json::parse(l);
    // dump keeps the quotes of text, so the id "x1" and a number stay distinct as keys.
    got[r["id"].dump()] = r["error"].is_null() ? r["result"].dump() : r["error"].get<std::string>();
  }
  const std::map<std::string, std::string> want = {
      {"\"x1\"", "rpc: call of T.Echo wants one argument"},
      {"2", "it failed"},
      {"3", "T.Throw: thrown"},
      {"4", "\"after\""},
      {"5", "\"last\""},
  };
  EXPECT_EQ(got, want);
}

TEST(ServeTest, ReadErrorEndsServing) {
  // A directory can be opened for reading, but read on it fails with EISDIR, which gives a
  // dependable read error.
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int out = open("/dev/null", O_WRONLY);
  ReplyChannel channel(out);
  auto err = Serve(fd, channel, echo, {});
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "read standard input: is a directory");
  close(fd);
  close(out);
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
