// The HTTP/1.1 server: one thread per connection, so handlers run side by
// side and may block; keep-alive and "Expect: 100-continue" are handled
// here, as are the Content-Length, Date and (when the handler set none and
// the body is not empty) Content-Type of every response.
//
//   http::Server server(router.AsHandler());
//   server.OnRefused(http::AccessLogger());
//   if (auto err = server.Listen("localhost:7070")) ...;
//   auto err = server.Serve();   // until Stop
//
// What one client may hold is bounded by Limits: a request whose header is
// too long gets 431, one whose body is longer than the limit 413 (announced
// by Content-Length or sent chunked, refused before more than the limit is
// read); a malformed request gets 400. Each of these ends its connection,
// as does a request that does not arrive in time (without an answer). A handler that throws is
// logged ("http: panic serving ADDR: what") and its connection closed without an answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::http {

struct Limits {
  std::uint64_t header_bytes = std::uint64_t{1} << 20;
  std::uint64_t body_bytes = std::uint64_t{8} << 20;
  // For a request's header: from the connection's start, or the end of the
  // answer before, until its last byte (an idle keep-alive connection
  // counts as a slow header).
  std::chrono::milliseconds header_time{std::chrono::seconds(10)};
  // For its body, from the end of the header.
  std::chrono::milliseconds body_time{std::chrono::seconds(30)};
  // For writing one answer.
  std::chrono::milliseconds write_time{std::chrono::seconds(60)};
  // Connections served at once. A new one beyond that closes the one that
  // has waited longest for (the rest of) a request; when every connection
  // is busy with a handler or a WebSocket, new ones wait in the listen
  // queue.
  std::size_t max_connections = 256;
};

// Told of every request the server refuses itself (the Request holds what
// was read of it), after the answer went out.
using RefusalHook = std::function<void(const Request&, const Response&)>;

class Server {
 public:
  explicit Server(Handler handler, Limits limits = {});
  // Stops the server.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port": a host name or address ("[::1]" for
  // IPv6), empty for every interface; port 0 for a free port.
  base::Status Listen(std::string_view address);
  // The bound address ("127.0.0.1:40123"); "" before Listen.
  std::string Address() const;
  int Port() const;

  // Set before Serve.
  void OnRefused(RefusalHook hook);

  // Accepts and serves connections until Stop; the error when accepting
  // fails for good. Listen must have succeeded.
  base::Status Serve();
  // Serve on a thread of the server's own; returns at once.
  void Start();
  // Closes the listener and every connection (pending reads of handlers'
  // WebSockets return), waits for every connection's thread and for Serve
  // to return. Handlers still running are waited for.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Listen and Serve; returns only when serving fails.
base::Status ListenAndServe(std::string_view address, Handler handler);

}  // namespace quorbel::http
