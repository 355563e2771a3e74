/*
 * Checks over real pipes that stray prints miss the channel, that large concurrent replies stay
 * whole and that a closed reader gives an error. The tests read a pipe to its end, so they must
 * close each write end first.
 */
#include "cmd/quorbel-mapnik/reply_channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

namespace quorbel::cmd::mapnikplugin {
namespace {

// Returns at end of file, which comes once no write end of the pipe is open.
std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
  return s;
}

TEST(ReplyChannelTest, StandardOutputNoLongerReachesTheChannel) {
  // Descriptors 1 and 2 are pointed at pipes for the test and put back.
  int chan[2], err[2];
  ASSERT_EQ(pipe(chan), 0);
  ASSERT_EQ(pipe(err), 0);
  // Empties the buffers first, or earlier output would land in the test's pipe.
  std::fflush(stdout);
  std::cout.flush();
  const int savedOut = dup(1), savedErr = dup(2);
  dup2(chan[1], 1);
  dup2(err[1], 2);
  // Descriptor 1 keeps the pipe open from here; a leftover chan[1] would make drain wait for ever.
  close(chan[1]);
  close(err[1]);

  auto fd = TakeStandardOutput();
  std::string failure = fd ? "" : fd.error().text();
  if (fd) {
    // What libraries print, by every road there is.
    std::printf("printf noise\n");
    std::fflush(stdout);
    std::cout << "cout noise" << std::endl;
    (void)!write(1, "write noise\n", 12);
    ReplyChannel c(*fd);
    if (auto e = c.Send("{\"id\":1}\n")) failure = e->text();
    close(*fd);
  }
  // Restored before the assertions, so that their messages reach the real output.
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  ASSERT_EQ(failure, "");
  EXPECT_EQ(drain(chan[0]), "{\"id\":1}\n");
  EXPECT_EQ(drain(err[0]), "printf noise\ncout noise\nwrite noise\n");
  close(chan[0]);
  close(err[0]);
}

TEST(ReplyChannelTest, RepliesOfConcurrentCallsStayWhole) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string got;
  // Reads while the senders write; with nobody reading, they would block on the full pipe.
  std::thread reader([&] { got = drain(p[0]); });
  {
    ReplyChannel c(p[1]);
    std::vector<std::thread> senders;
    for (char ch = 'a'; ch < 'a' + 8; ++ch) {
      // Larger than a pipe's buffer, so writes are cut into pieces.
      senders.emplace_back([&c, ch] {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Send(std::string(100000, ch) + "\n"), std::nullopt);
      });
    }
    for (auto& t : senders) t.join();
  }
  close(p[1]);
  reader.join();
  close(p[0]);
  // Eight senders with 4 lines each make 32 lines of 100000 letters and a line end.
  ASSERT_EQ(got.size(), 32u * 100001);
  for (size_t at = 0; at < got.size(); at += 100001) {
    const std::string line = got.substr(at, 100001);
    EXPECT_EQ(line, std::string(100000, line[0]) + "\n") << "at " << at;
  }
}

TEST(ReplyChannelTest, AGoneReaderIsAnError) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  // Otherwise the write would end the test process by signal instead of returning EPIPE.
  signal(SIGPIPE, SIG_IGN);
  ReplyChannel c(p[1]);
  auto err = c.Send("{}\n");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "write channel: broken pipe");
  close(p[1]);
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
