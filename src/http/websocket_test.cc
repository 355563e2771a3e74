/*
 * Runs WebSocket routes on a real local server and checks both what clients receive and what the
 * handlers saw. The fixture registers one route per behaviour behind the access log, and handlers
 * and log append to one shared Events list. Tests connect with WSClient, or with Client where the
 * raw bytes matter. Handlers run on other threads, so a test first waits for a marker event or a
 * reply that is sent after the event it needs, and then locks the list to inspect it.
 */
#include "http/websocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "http/access_log.h"
#include "http/router.h"
#include "http/server.h"
#include "http/test_client.h"

namespace quorbel::http {
namespace {

using testing::Client;
using testing::Fetch;
using testing::WSClient;

namespace websocket = boost::beast::websocket;

// What a handler saw; read by the test after the connection is over.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;

  void Add(std::string e) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(e));
    cv.notify_all();
  }
  // Waits (bounded) until e has been added.
  bool WaitFor(const std::string& e) {
    std::unique_lock lock(mu);
    // The predicate searches the whole list, so an event added before this call counts too. The
    // result is false once ten seconds pass without it.
    return cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return std::find(seen.begin(), seen.end(), e) != seen.end(); });
  }
};

// Flattens the three outcomes of ReadMessage into text the tests can compare. An empty message
// gives "message " with nothing after it, which stays distinct from "end".
std::string Describe(const base::Result<std::optional<std::string>>& r) {
  if (!r.ok()) return "error " + r.error().text();
  if (!r.value()) return "end";
  return "message " + *r.value();
}

// The handler shape the change notifier uses: a reader thread that only
// reads, and the handler's own loop that alone writes and closes.
void Duplex(WebSocket& ws, Events& events) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> inbox;
  bool over = false;
  // Stops at the first error or end, or after 1000 messages, so that a broken read cannot make it
  // spin for ever.
  std::thread reader([&] {
    for (int i = 0; i < 1000; i++) {
      auto r = ws.ReadMessage();
      if (!r.ok() || !r.value()) {
        events.Add("reader " + Describe(r));
        break;
      }
      std::lock_guard lock(mu);
      inbox.push_back(*r.value());
      cv.notify_all();
    }
    // over changes under the mutex, so the writing loop cannot miss the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard lock(mu);
    over = true;
    cv.notify_all();
  });
  // WriteText returns an optional error, so the branch is taken on failure.
  if (auto err = ws.WriteText("hello")) events.Add("write " + err->text());
  for (int i = 0; i < 1000; i++) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return over || !inbox.empty(); })) break;
    // Tests the inbox, not over: messages queued before the peer closed are still taken out and
    // answered.
    if (inbox.empty()) break;
    std::string m = std::move(inbox.front());
    inbox.pop_front();
    // Released before the blocking write, so that the reader can go on queueing meanwhile.
    lock.unlock();
    if (auto err = ws.WriteText("got:" + m)) {
      events.Add("write " + err->text());
      break;
    }
  }
  // Close has to come before join. If the loop ended while the peer was still connected, the
  // reader would be blocked in ReadMessage, and Close is what makes it return.
  ws.Close();
  reader.join();
  // Added after the join, so whatever the reader recorded is already in the list when a test sees
  // "done".
  events.Add("done");
}

class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(router_.Handle("/duplex", WebSocketRoute([this](WebSocket& ws) {
                                  events_.Add("query mml=" + ws.request().FormValue("mml"));
                                  Duplex(ws, events_);
                                })));
    ASSERT_FALSE(router_.Handle("/big", WebSocketRoute([](WebSocket& ws) {
                                  (void)ws.WriteText(std::string(10000, 'x'));
                                  (void)ws.WriteText("");
                                  ws.Close();
                                })));
    ASSERT_FALSE(router_.Handle(
        "/bye", WebSocketRoute([this](WebSocket& ws) {
          // This read is meant to be pending when Close runs, since the client sends no message on
          // this route.
          std::thread reader([&] { events_.Add("reader " + Describe(ws.ReadMessage())); });
          (void)ws.WriteText("bye");
          ws.Close();
          reader.join();
          // A returned error counts as true here, so the refused write is the expected case.
          events_.Add(ws.WriteText("late") ? "late write refused" : "late write sent");
          ws.Close();  // again: nothing happens
          events_.Add("done");
        })));
    ASSERT_FALSE(router_.Handle("/keep", WebSocketRoute([this](WebSocket& ws) {
                                  // Each call keeps at most four bytes. The second must begin at
                                  // the next message, not at the dropped rest of the first.
                                  auto first = ws.ReadMessage(4);
                                  auto second = ws.ReadMessage(4);
                                  events_.Add(Describe(first) + "|" + Describe(second));
                                  (void)ws.WriteText("ok");
                                })));
    ASSERT_FALSE(router_.Handle("/wait", WebSocketRoute([this](WebSocket& ws) {
                                  // Tells the test that the handler is running, so that Stop is
                                  // not called before the connection is upgraded.
                                  events_.Add("waiting");
                                  events_.Add("reader " + Describe(ws.ReadMessage()));
                                })));
    server_ = std::make_unique<Server>(AccessLog(router_.AsHandler(), [this](std::string_view l) {
      // Cuts what precedes the first quote, leaving the request line, status and size, which the
      // tests can compare exactly.
      events_.Add("log " + std::string(l.substr(l.find('"'))));
    }));
    ASSERT_FALSE(server_->Listen("127.0.0.1:0"));
    server_->Start();
    port_ = server_->Port();
  }

  // Stops the server before the members are destroyed. events_ is declared last and so goes first,
  // while handlers and the log callback refer to it. After a test that has already called Stop,
  // this is a second call.
  void TearDown() override { server_->Stop(); }

  Router router_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  Events events_;
};

TEST_F(WebSocketTest, ReaderAndWriterSideBySide) {
  WSClient c;
  ASSERT_FALSE(c.Connect(port_, "/duplex?mml=p.mml"));
  EXPECT_EQ(c.status(), 101);
  std::string m;
  ASSERT_FALSE(c.Receive(m));
  EXPECT_EQ(m, "hello");
  // Larger than the 16384-byte chunk of one read, so the server has to put the message together
  // from at least five reads.
  const std::string big(70000, 'b');
  for (const std::string& sent : {std::string("x"), std::string(""), big, std::string("é\n")}) {
    ASSERT_FALSE(c.Send(sent));
    ASSERT_FALSE(c.Receive(m));
    EXPECT_EQ(m, "got:" + sent.substr(0, WebSocket::kDefaultKeep));
  }
  ASSERT_FALSE(c.Close());
  ASSERT_TRUE(events_.WaitFor("done"));
  std::lock_guard lock(events_.mu);
  // The upgrade is logged when the route has answered 101, before the WebSocket handler adds its
  // first event.
  EXPECT_EQ(events_.seen.front(), "log \"GET /duplex?mml=p.mml HTTP/1.1\" 101 0\n");
  EXPECT_EQ(events_.seen[1], "query mml=p.mml");
  // The peer's close is the normal end, not a read error.
  EXPECT_EQ(events_.seen[2], "reader end");
  // The log line, the query, the reader's end and "done"; a failed write would have added a fifth.
  EXPECT_EQ(events_.seen.size(), 4u);
}

TEST_F(WebSocketTest, AnAbruptEndIsNoMessage) {
  {
    WSClient c;
    ASSERT_FALSE(c.Connect(port_, "/duplex"));
    std::string m;
    ASSERT_FALSE(c.Receive(m));
    // The client goes without a close frame.
  }
  ASSERT_TRUE(events_.WaitFor("done"));
  std::lock_guard lock(events_.mu);
  ASSERT_GE(events_.seen.size(), 3u);
  // Only the prefix is fixed, because a dropped connection may show up as an end or as an error.
  EXPECT_TRUE(events_.seen[2].starts_with("reader ")) << events_.seen[2];
  EXPECT_NE(events_.seen[2], "reader message");
}

TEST_F(WebSocketTest, HandlerCloseEndsThePendingRead) {
  WSClient c;
  ASSERT_FALSE(c.Connect(port_, "/bye"));
  std::string m;
  ASSERT_FALSE(c.Receive(m));
  EXPECT_EQ(m, "bye");
  // The server sends nothing after "bye", so this read meets its close frame.
  auto ec = c.Receive(m);
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(c.stream().reason().code, websocket::close_code::normal);
  ASSERT_TRUE(events_.WaitFor("done"));
  std::lock_guard lock(events_.mu);
  EXPECT_NE(std::find(events_.seen.begin(), events_.seen.end(), "reader end"), events_.seen.end());
  EXPECT_NE(std::find(events_.seen.begin(), events_.seen.end(), "late write refused"),
            events_.seen.end());
}

TEST_F(WebSocketTest, EveryMessageIsOneTextFrame) {
  Client raw(port_);
  raw.Write(
      "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Origin: http://127.0.0.1\r\n\r\n");
  std::string head;
  ASSERT_FALSE(raw.ReadHead(head));
  EXPECT_TRUE(head.starts_with("HTTP/1.1 101 ")) << head;
  EXPECT_NE(head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << head;
  std::string frames = raw.leftover(), more;
  // The two frames take 4 + 10000 + 2 = 10006 bytes. ReadHead may have read some of them already:
  // with 300 left over, 9706 remain. The min keeps the unsigned subtraction from wrapping when
  // more than 10006 bytes have arrived.
  ASSERT_FALSE(raw.ReadExactly(more, 4 + 10000 + 2 - std::min<size_t>(frames.size(), 10006)));
  frames += more;
  ASSERT_GE(frames.size(), 10006u);
  // FIN and text, a 16-bit length of 10000, unmasked, then the payload whole.
  EXPECT_EQ(static_cast<unsigned char>(frames[0]), 0x81);
  EXPECT_EQ(static_cast<unsigned char>(frames[1]), 126);
  // The length is in network byte order: 0x27 and 0x10 give 39 * 256 + 16 = 10000.
  EXPECT_EQ((static_cast<unsigned char>(frames[2]) << 8) | static_cast<unsigned char>(frames[3]),
            10000);
  EXPECT_EQ(frames.substr(4, 10000), std::string(10000, 'x'));
  // The empty message is a frame too.
  EXPECT_EQ(static_cast<unsigned char>(frames[10004]), 0x81);
  EXPECT_EQ(static_cast<unsigned char>(frames[10005]), 0);
}

TEST_F(WebSocketTest, LongMessagesAreCutToWhatTheReaderKeeps) {
  WSClient c;
  ASSERT_FALSE(c.Connect(port_, "/keep"));
  ASSERT_FALSE(c.Send("abcdefgh"));
  ASSERT_FALSE(c.Send("xyz"));
  std::string m;
  ASSERT_FALSE(c.Receive(m));
  EXPECT_EQ(m, "ok");
  // No WaitFor is needed: the handler records its event before it writes the "ok" received above.
  std::lock_guard lock(events_.mu);
  EXPECT_EQ(events_.seen.back(), "message abcd|message xyz");
}

TEST_F(WebSocketTest, HandshakesThatAreRefused) {
  // Without Origin: 403, and the handler never runs.
  WSClient no_origin;
  auto ec = no_origin.Connect(port_, "/duplex", std::nullopt);
  EXPECT_TRUE(ec);
  EXPECT_EQ(no_origin.status(), 403);

  WSClient empty_origin;
  EXPECT_TRUE(empty_origin.Connect(port_, "/duplex", ""));
  EXPECT_EQ(empty_origin.status(), 403);

  auto plain = Fetch(port_, "GET", "/duplex");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Bad Request\n");

  // Valid but for the version, so that only the 426 check can refuse it.
  auto old = Fetch(port_, "GET", "/duplex",
                   {{"Upgrade", "websocket"},
                    {"Connection", "keep-alive, Upgrade"},
                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                    {"Sec-WebSocket-Version", "8"},
                    {"Origin", "http://127.0.0.1"}});
  EXPECT_EQ(old.status, 426);
  EXPECT_EQ(old.Header("Sec-WebSocket-Version"), "13");

  std::lock_guard lock(events_.mu);
  // A handler that ran would have added an event without the "log " prefix.
  for (const auto& e : events_.seen) EXPECT_TRUE(e.starts_with("log ")) << e;
  ASSERT_EQ(events_.seen.size(), 4u);
  // "Forbidden" and its newline make 10 bytes.
  EXPECT_TRUE(events_.seen[0].ends_with(" 403 10\n")) << events_.seen[0];
}

TEST_F(WebSocketTest, StopEndsAWaitingReader) {
  WSClient c;
  ASSERT_FALSE(c.Connect(port_, "/wait"));
  ASSERT_TRUE(events_.WaitFor("waiting"));
  // Runs on another thread so that the test can put a time limit on it.
  auto stopped = std::async(std::launch::async, [this] { server_->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard lock(events_.mu);
  // A read ended by the server's own stop counts as a normal end, not as an error.
  EXPECT_EQ(events_.seen.back(), "reader end");
}

TEST_F(WebSocketTest, ManyConnectionsAtOnce) {
  constexpr int kClients = 6;
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < kClients; i++) {
    results.push_back(std::async(std::launch::async, [this, i] {
      WSClient c;
      if (c.Connect(port_, "/duplex")) return std::string("no connection");
      std::string m, all;
      if (c.Receive(m)) return std::string("no hello");
      for (int k = 0; k < 20; k++) {
        // The text is unique to client and round, such as "3.7", so a reply that strayed from
        // another connection would not match.
        std::string text = std::to_string(i) + "." + std::to_string(k);
        if (c.Send(text) || c.Receive(m)) return std::string("broken");
        if (m != "got:" + text) return "wrong " + m;
      }
      c.Close();
      return std::string("ok");
    }));
  }
  for (auto& r : results) EXPECT_EQ(r.get(), "ok");
}

}  // namespace
}  // namespace quorbel::http
