/*
 * Drives a real server over loopback sockets, so routing, form parsing, static files, logging and
 * connection handling are checked together. For each test the ServerTest fixture builds a
 * temporary directory, a router with small echoing handlers and a server wrapped in the access
 * log; the test thread sends requests and the server's threads run the handlers. The log lines and
 * arrival counters are shared between those threads and are guarded by mu_. Routes are registered
 * before Start, and Stop comes before the directory and the router go away. The last two tests
 * build servers of their own, one to stop it midway and one to bind IPv6.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "http/access_log.h"
#include "http/files.h"
#include "http/router.h"
#include "http/test_client.h"

namespace quorbel::http {
namespace {

namespace fs = std::filesystem;
using testing::Client;
using testing::Fetch;
using testing::Reply;

// The separator depends on what has been written so far, so an empty list gives "" and {"e", "d"}
// gives "e,d". A comma inside a value looks like a separator: {"a,b", "c"} gives "a,b,c".
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/quorbel-http-server-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/app/js");
    // Lies beside app, the directory served under /quorbel/, so any answer holding this text means
    // a request got out of the root.
    std::ofstream(dir_ + "/secret.txt") << "secret";
    std::ofstream(dir_ + "/app/index.html") << "<html>editor</html>";
    std::ofstream(dir_ + "/app/js/app.js") << "let a = 1;";
    // A relative link target resolves from the link's own directory, so app/link leads to
    // dir_/secret.txt, outside the served root.
    fs::create_symlink("../secret.txt", dir_ + "/app/link");

    Router& api = router_.PathPrefix("/api/v1");
    // Handle returns an empty status on success, hence ASSERT_FALSE. The variable may span slashes
    // and stops before the suffix: sub/p.mml gives "path=sub/p".
    ASSERT_FALSE(api.Handle("/projects/{path:.*?}.mml",
                            [](Request& q, Response& r) { r.body = "path=" + q.Var("path"); }));
    // Shows the merged form values next to the query's own, so a test can tell which source a
    // value came from.
    ASSERT_FALSE(api.Handle("/form", [](Request& q, Response& r) {
      r.body = "mml=" + q.FormValue("mml") + " mss=" + Join(q.form.All("mss")) +
               " WIDTH=" + q.query.GetFold("WIDTH") + " query-mml=" + q.query.Get("mml");
    }));
    ASSERT_FALSE(api.Handle("/echo", [](Request& q, Response& r) {
      r.headers.Set("Content-Type", "text/plain");
      r.body = q.method + " " + q.target + " " + q.path + " [" + q.body + "] " +
               q.headers.Get("x-test") + " " + q.remote_addr.substr(0, 10);
    }));
    ASSERT_FALSE(router_.Handle("/sniff", [](Request&, Response& r) { r.body = "<html>x"; }));
    ASSERT_FALSE(router_.Handle("/empty", [](Request&, Response& r) { r.status = 204; }));
    ASSERT_FALSE(
        router_.Handle("/boom", [](Request&, Response&) { throw std::runtime_error("boom"); }));
    ASSERT_FALSE(router_.Handle("/together", [this](Request&, Response& r) {
      // Answers "together" only when every expected request is inside a
      // handler at once, which needs the handlers to run side by side.
      std::unique_lock lock(mu_);
      // wait_for releases mu_ while it sleeps, which lets the other handlers get in and count
      // themselves. The predicate also covers a request that arrives last and finds the count
      // already reached.
      arrived_++;
      cv_.notify_all();
      bool all =
          cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= expected_; });
      r.body = all ? "together" : "alone";
    }));
    ASSERT_FALSE(router_.Handle("/quorbel/{path:.*}", StaticFiles("/quorbel/", dir_ + "/app")));
    ASSERT_FALSE(router_.Handle("/", RedirectHandler("/quorbel/", 302)));

    // The sink runs on connection threads, so it takes mu_, and it copies the view into a string
    // that outlives the call.
    server_ = std::make_unique<Server>(AccessLog(router_.AsHandler(), [this](std::string_view l) {
      std::lock_guard lock(mu_);
      log_.emplace_back(l);
    }));
    // Port 0 lets the system pick a free port, so test runs side by side don't collide; the number
    // can be read only after Listen.
    ASSERT_FALSE(server_->Listen("127.0.0.1:0"));
    server_->Start();
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  void TearDown() override {
    // Stop waits for the connection threads, so no handler is still reading files, or using the
    // members below, once the removal starts.
    server_->Stop();
    fs::remove_all(dir_);
  }

  // Returns a copy made under the lock, so the caller can walk it while connection threads go on
  // appending.
  std::vector<std::string> Log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  std::string dir_;
  // Declared before server_ and so destroyed after it: the server's handler calls into this
  // router.
  Router router_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  // Guards arrived_, expected_ and log_. These are destroyed before server_, so the threads using
  // them must already have been ended by TearDown.
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  // Must be set before /together is requested; at 0 the handler's condition holds at once and
  // nothing waits.
  int expected_ = 0;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, AddressNamesTheBoundPort) {
  EXPECT_EQ(server_->Address(), "127.0.0.1:" + std::to_string(port_));
}

TEST_F(ServerTest, RoutesVariablesAndRedirects) {
  struct Case {
    std::string target;
    int status;
    std::string body;      // "" when not checked
    std::string location;  // "" when none is expected
  };
  // Paths are decoded before they are cleaned, so %2e%2e counts as ".." and redirects, while %2F
  // ends up as a slash inside the variable. A cleaning redirect keeps the query. "/quorbel" is not
  // found because its route needs the slash after the name.
  const Case cases[] = {
      {"/api/v1/projects/sub/p.mml", 200, "path=sub/p", ""},
      {"/api/v1/projects/a%20b.mml", 200, "path=a b", ""},
      {"/api/v1/projects/a%2Fb.mml?x=1", 200, "path=a/b", ""},
      {"/api/v1/projects/", 404, "404 page not found\n", ""},
      {"/nothing", 404, "404 page not found\n", ""},
      {"/quorbel", 404, "404 page not found\n", ""},
      {"/a/../b", 301, "", "/b"},
      {"//x", 301, "", "/x"},
      {"/api/v1//projects/p.mml?a=1", 301, "", "/api/v1/projects/p.mml?a=1"},
      {"/quorbel/%2e%2e/secret.txt", 301, "", "/secret.txt"},
      {"/", 302, "<a href=\"/quorbel/\">Found</a>.\n", "/quorbel/"},
      {"http://127.0.0.1/api/v1/projects/abs.mml", 200, "path=abs", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = Fetch(port_, "GET", c.target);
    ASSERT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    // Compared in every case, so a redirect where none is expected fails too.
    EXPECT_EQ(r.Header("Location"), c.location);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.Header("Date").empty());
  }
}

TEST_F(ServerTest, NotFoundIsThePlainAnswer) {
  Reply r = Fetch(port_, "GET", "/nothing");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(ServerTest, FormValuesFromBodyAndQuery) {
  struct Case {
    std::string method, target, type, body, want;
  };
  const std::string form = "application/x-www-form-urlencoded";
  // In the first case FormValue takes the body's b.mml over the query's q.mml, and mss holds "a,b"
  // from the body and then "c", joined as a,b,c. The escaped comma is decoded only after the pairs
  // are split. In the last case a semicolon separates pairs just as "&" does.
  const Case cases[] = {
      // Body values come first, then the query's.
      {"POST", "/api/v1/form?mml=q.mml&mss=c", form, "mml=b.mml&mss=a%2Cb",
       "mml=b.mml mss=a,b,c WIDTH= query-mml=q.mml"},
      {"PUT", "/api/v1/form?mss=c", form + "; charset=UTF-8", "mml=b+c.mml",
       "mml=b c.mml mss=c WIDTH= query-mml="},
      {"PATCH", "/api/v1/form", "Application/X-WWW-Form-Urlencoded", "mml=x",
       "mml=x mss= WIDTH= query-mml="},
      // Only url-encoded bodies of POST, PUT and PATCH hold form values.
      {"POST", "/api/v1/form?mml=q.mml", "text/plain", "mml=b.mml",
       "mml=q.mml mss= WIDTH= query-mml=q.mml"},
      {"DELETE", "/api/v1/form?mml=q.mml", form, "mml=b.mml",
       "mml=q.mml mss= WIDTH= query-mml=q.mml"},
      // A bad escape drops its own pair only.
      {"POST", "/api/v1/form?mss=%zz&mss=d", form, "mml=%zz&mss=e",
       "mml= mss=e,d WIDTH= query-mml="},
      // Query names may be looked up ignoring case; form values are exact.
      {"GET", "/api/v1/form?width=256&MML=x", "", "", "mml= mss= WIDTH=256 query-mml="},
      {"GET", "/api/v1/form?Width=1&WIDTH=2", "", "", "mml= mss= WIDTH=1 query-mml="},
      {"GET", "/api/v1/form?a=1;width=7", "", "", "mml= mss= WIDTH=7 query-mml="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.type.empty()) headers.emplace_back("Content-Type", c.type);
    Reply r = Fetch(port_, c.method, c.target, headers, c.body);
    ASSERT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.want);
  }
}

TEST_F(ServerTest, RequestFieldsReachTheHandler) {
  // The target keeps its query and the escape %41 as sent, while the path has no query.
  Reply r = Fetch(port_, "POST", "/api/v1/echo?x=%41", {{"X-Test", "yes"}}, "raw body");
  EXPECT_EQ(r.body, "POST /api/v1/echo?x=%41 /api/v1/echo [raw body] yes 127.0.0.1:");
}

TEST_F(ServerTest, StaticFiles) {
  Reply index = Fetch(port_, "GET", "/quorbel/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<html>editor</html>");
  EXPECT_EQ(index.Header("Content-Type"), "text/html; charset=utf-8");

  Reply js = Fetch(port_, "GET", "/quorbel/js/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "let a = 1;");
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");

  // HEAD reports the length GET would send, the 10 bytes of "let a = 1;", but carries no body.
  Reply head = Fetch(port_, "HEAD", "/quorbel/js/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "10");
  EXPECT_EQ(head.body, "");

  Reply dir = Fetch(port_, "GET", "/quorbel/js");
  EXPECT_EQ(dir.status, 301);
  // The relative location resolves against /quorbel/js to /quorbel/js/, so the file server needn't
  // know the prefix it is mounted under.
  EXPECT_EQ(dir.Header("Location"), "js/");

  // Ways out of the root: a backslash element, a link, and ".." that the
  // router leaves to the file server after cleaning never reach the file.
  for (std::string target :
       {"/quorbel/..%5csecret.txt", "/quorbel/link", "/quorbel/js/..%5c..%5csecret.txt"}) {
    Reply r = Fetch(port_, "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n") << target;
  }
  Reply dots = Fetch(port_, "GET", "/quorbel/../secret.txt");
  EXPECT_EQ(dots.status, 301);
  // Following the redirect leads to /secret.txt, for which the router has no route.
  EXPECT_EQ(Fetch(port_, "GET", dots.Header("Location")).status, 404);
}

TEST_F(ServerTest, ResponseHeadersTheServerAdds) {
  Reply sniffed = Fetch(port_, "GET", "/sniff");
  EXPECT_EQ(sniffed.Header("Content-Type"), "text/html; charset=utf-8");
  Reply empty = Fetch(port_, "GET", "/empty");
  EXPECT_EQ(empty.status, 204);
  EXPECT_FALSE(empty.HasHeader("Content-Length"));
  EXPECT_FALSE(empty.HasHeader("Content-Type"));
}

TEST_F(ServerTest, AccessLogLineForEachRequest) {
  ASSERT_EQ(Fetch(port_, "GET", "/nothing?x=%22y").status, 404);
  ASSERT_EQ(Fetch(port_, "POST", "/api/v1/projects/p.mml", {}, "abc").status, 200);
  // Reading the log right after the replies relies on each line being added before its reply goes
  // out.
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  // The raw string needs its own delimiter because the pattern contains )" itself. The groups are
  // the request line, the status and the body size; regex_match covers the whole line, so the
  // final newline is required.
  const std::regex line(
      R"re(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d [-+]\d{4}\] "(.*)" (\d+) (\d+)\n)re");
  // Holds iterators into the matched string, so log must stay alive and unchanged while the groups
  // are read.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log[0], m, line)) << log[0];
  EXPECT_EQ(m[1], "GET /nothing?x=%22y HTTP/1.1");
  EXPECT_EQ(m[2], "404");
  // "404 page not found" is 18 characters, plus the newline.
  EXPECT_EQ(m[3], "19");
  ASSERT_TRUE(std::regex_match(log[1], m, line)) << log[1];
  EXPECT_EQ(m[1], "POST /api/v1/projects/p.mml HTTP/1.1");
  EXPECT_EQ(m[2], "200");
  EXPECT_EQ(m[3], "6");
}

TEST_F(ServerTest, KeepAliveCarriesSeveralRequests) {
  Client c(port_);
  for (int i = 0; i < 3; i++) {
    Reply r = c.Send("GET", "/api/v1/projects/n" + std::to_string(i) + ".mml");
    ASSERT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(r.body, "path=n" + std::to_string(i));
  }
  Reply last = c.Send("GET", "/api/v1/projects/last.mml", {{"Connection", "close"}});
  EXPECT_EQ(last.body, "path=last");
  EXPECT_EQ(last.Header("Connection"), "close");
  // The server closed the connection after the previous answer, so the same client can't send
  // again.
  EXPECT_TRUE(c.Send("GET", "/api/v1/projects/x.mml").error);
}

TEST_F(ServerTest, ExpectContinue) {
  Client c(port_);
  c.Write(
      "POST /api/v1/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n"
      "Connection: close\r\n\r\n");
  std::string head;
  ASSERT_FALSE(c.ReadHead(head));
  EXPECT_EQ(head, "HTTP/1.1 100 Continue\r\n\r\n");
  // Nothing may follow the interim answer yet: the final one depends on a body that has not been
  // sent.
  EXPECT_EQ(c.leftover(), "");
  std::string rest = c.Raw("hello");
  EXPECT_TRUE(rest.starts_with("HTTP/1.1 200 OK\r\n")) << rest;
  EXPECT_NE(rest.find("[hello]"), std::string::npos) << rest;
}

TEST_F(ServerTest, MalformedRequestsAreRefused) {
  struct Case {
    std::string bytes;
    std::string status_line;
  };
  // The last header value alone is 1 MiB, so with its name and the request line the header passes
  // the limit.
  const Case cases[] = {
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET noslash HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const auto& c : cases) {
    // Each case needs a new connection, because a refusal closes the one it came on.
    Client client(port_);
    std::string answer = client.Raw(c.bytes);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer.substr(0, 80);
  }
  // The server goes on serving.
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/ok.mml").body, "path=ok");
}

TEST_F(ServerTest, AFailingHandlerEndsOnlyItsConnection) {
  Reply r = Fetch(port_, "GET", "/boom");
  EXPECT_TRUE(r.error);
  EXPECT_EQ(Fetch(port_, "GET", "/api/v1/projects/after.mml").body, "path=after");
}

TEST_F(ServerTest, HandlersRunSideBySide) {
  constexpr int kClients = 8;
  {
    std::lock_guard lock(mu_);
    // Set before any client starts and under mu_, since the handlers read it from other threads.
    expected_ = kClients;
  }
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < kClients; i++) {
    // launch::async forces a thread per request. A deferred task would run only inside get(), one
    // request after another, and the first handler would wait out its ten seconds and answer
    // "alone".
    replies.push_back(
        std::async(std::launch::async, [this] { return Fetch(port_, "GET", "/together"); }));
  }
  for (auto& f : replies) {
    Reply r = f.get();
    ASSERT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(r.body, "together");
  }
  EXPECT_EQ(Log().size(), static_cast<size_t>(kClients));
}

TEST_F(ServerTest, ListenErrors) {
  Server other([](Request&, Response&) {});
  // The fixture's server still holds this port, so the bind must fail.
  auto taken = other.Listen("127.0.0.1:" + std::to_string(port_));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->text(),
            "listen tcp 127.0.0.1:" + std::to_string(port_) + ": bind: address already in use");
  auto bad = other.Listen("nonsense");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->text(), "listen tcp nonsense: address nonsense: missing port in address");
  EXPECT_TRUE(other.Serve().has_value());  // not listening
  auto served = ListenAndServe("127.0.0.1:" + std::to_string(port_), [](Request&, Response&) {});
  ASSERT_TRUE(served.has_value());
  EXPECT_NE(served->text().find("address already in use"), std::string::npos);
}

TEST(ServerStop, EndsIdleConnectionsAndServe) {
  auto server = std::make_unique<Server>([](Request&, Response& r) { r.body = "hi"; });
  ASSERT_FALSE(server->Listen("127.0.0.1:0"));
  int port = server->Port();
  // Serve blocks until Stop, so it needs its own thread. The fetch below may come before it
  // accepts, as the listening socket already queues connections.
  auto served = std::async(std::launch::async, [&] { return server->Serve(); });
  EXPECT_EQ(Fetch(port, "GET", "/").body, "hi");
  Client idle(port);  // connected, never sends a request
  ASSERT_FALSE(idle.error());
  Client kept(port);
  EXPECT_EQ(kept.Get("/").body, "hi");  // kept alive afterwards
  auto stopped = std::async(std::launch::async, [&] { server->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(served.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Being stopped is a normal end for Serve, not an error.
  EXPECT_FALSE(served.get().has_value());
  EXPECT_TRUE(Fetch(port, "GET", "/").error);
  EXPECT_TRUE(kept.Get("/").error);
  server->Stop();  // again: nothing left to do
}

TEST(ServerListen, IPv6Loopback) {
  Server server([](Request& q, Response& r) { r.body = q.remote_addr; });
  // A status with a value is an error, here taken to mean that the machine has no IPv6, so the
  // test is skipped.
  if (server.Listen("[::1]:0")) GTEST_SKIP() << "no IPv6 loopback";
  EXPECT_TRUE(server.Address().starts_with("[::1]:")) << server.Address();
}

}  // namespace
}  // namespace quorbel::http
