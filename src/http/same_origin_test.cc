/*
 * Drives ListenHostNames and the SameOrigin handler with tables of cases, calling the handler
 * directly without a socket. Each guard is built from the names that ListenHostNames returns, so
 * the two are checked as a server would combine them. The innermost handler only writes "passed"
 * into the body, which shows whether a request got through.
 */
#include "http/same_origin.h"

#include <gtest/gtest.h>

namespace quorbel::http {
namespace {

TEST(ListenHostNamesTest, DeriveFromTheListenAddress) {
  using V = std::vector<std::string>;
  const V loopback{"localhost", "127.0.0.1", "[::1]"};
  const struct {
    const char* address;
    V want;
  } cases[] = {
      {"localhost:7070", loopback},
      {"127.0.0.1:0", loopback},
      {"[::1]:7070", loopback},
      {"127.0.0.2:7070", {"localhost", "127.0.0.1", "[::1]", "127.0.0.2"}},
      // Every interface: still only the loopback names unless more are given.
      {":7070", loopback},
      {"0.0.0.0:7070", loopback},
      {"[::]:7070", loopback},
      {"maps.example:8080", {"maps.example"}},
      {"192.168.1.5:7070", {"192.168.1.5"}},
      {"[fe80::1]:7070", {"[fe80::1]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ListenHostNames(c.address), c.want);
  }
  EXPECT_EQ(ListenHostNames(":7070", {"box.lan", "10.0.0.2:80"}),
            (V{"localhost", "127.0.0.1", "[::1]", "box.lan", "10.0.0.2:80"}));
}

TEST(SameOriginTest, HostAndOriginRules) {
  // The loopback names carry no port and follow the connection's; box.lan is tied to 8000.
  Handler guarded = SameOrigin(ListenHostNames("localhost:7070", {"box.lan:8000"}),
                               [](Request&, Response& r) { r.body = "passed"; });
  const struct {
    const char* method;
    const char* host;
    const char* origin;  // "" for none
    bool websocket;
    bool allowed;
  } cases[] = {
      {"GET", "localhost:7070", "", false, true},
      {"GET", "LOCALHOST:7070", "", false, true},
      {"GET", "127.0.0.1:7070", "", false, true},
      {"GET", "[::1]:7070", "", false, true},
      // A name that a rebinding page controls, a wrong port, no Host.
      {"GET", "evil.example:7070", "", false, false},
      {"GET", "localhost:7071", "", false, false},
      {"GET", "localhost", "", false, false},
      {"GET", "", "", false, false},
      {"GET", "localhost.:7070", "", false, false},
      {"GET", "localhost:7070:1", "", false, false},
      // A configured name with its own port, whatever port the connection has.
      {"GET", "box.lan:8000", "", false, true},
      {"GET", "box.lan:7070", "", false, false},
      // Reading across sites is the browser's business; changing is ours.
      {"GET", "localhost:7070", "http://evil.example", false, true},
      {"POST", "localhost:7070", "", false, true},
      {"POST", "localhost:7070", "http://localhost:7070", false, true},
      {"POST", "localhost:7070", "HTTP://LocalHost:7070", false, true},
      {"POST", "localhost:7070", "http://evil.example", false, false},
      {"POST", "localhost:7070", "http://127.0.0.1:7070", false, false},
      {"POST", "localhost:7070", "https://localhost:7070", false, false},
      {"POST", "localhost:7070", "http://localhost", false, false},
      {"POST", "localhost:7070", "null", false, false},
      {"PUT", "localhost:7070", "http://evil.example", false, false},
      // The handshake must name the server itself.
      {"GET", "localhost:7070", "http://localhost:7070", true, true},
      {"GET", "localhost:7070", "", true, false},
      {"GET", "localhost:7070", "http://evil.example", true, false},
      {"GET", "localhost:7070", "http://localhost:7070.evil.example", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " Host " + c.host + " Origin " + c.origin +
                 (c.websocket ? " (WebSocket)" : ""));
    Request q;
    q.method = c.method;
    q.target = "/api/v1/projects";
    // The port here is what names without one are held to. That is why "localhost:7071" is
    // refused, and why "box.lan:7070" fails even though 7070 is the connection's port.
    q.local_addr = "127.0.0.1:7070";
    q.remote_addr = "127.0.0.1:5555";
    q.host = c.host;
    // An empty string in the table leaves the header out altogether, which is a different case
    // from sending it with an empty value.
    if (*c.host) q.headers.Add("Host", c.host);
    if (*c.origin) q.headers.Add("Origin", c.origin);
    if (c.websocket) q.headers.Add("Upgrade", "websocket");
    Response r;
    ::testing::internal::CaptureStderr();
    guarded(q, r);
    // The capture has to be ended for refused and allowed requests alike, before the next case
    // starts a new one; an allowed request must log nothing.
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.allowed) {
      EXPECT_EQ(r.body, "passed");
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body, "403 Forbidden\n");
      // One line, naming what was refused.
      EXPECT_NE(log.find("refused " + std::string(c.method) +
                         " /api/v1/projects from "
                         "127.0.0.1:5555: "),
                std::string::npos)
          << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
  }
}

TEST(SameOriginTest, PortEightyMayGoUnwritten) {
  Handler guarded =
      SameOrigin(ListenHostNames("localhost:80"), [](Request&, Response& r) { r.body = "passed"; });
  for (const char* host : {"localhost", "localhost:80"}) {
    SCOPED_TRACE(host);
    Request q;
    q.method = "POST";
    q.local_addr = "127.0.0.1:80";
    q.host = host;
    q.headers.Add("Origin", "http://localhost");
    Response r;
    guarded(q, r);
    EXPECT_EQ(r.body, "passed");
  }
}

}  // namespace
}  // namespace quorbel::http
