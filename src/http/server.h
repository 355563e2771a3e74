// The HTTP/1.1 server: one thread per connection, so handlers run side by
// side and may block; keep-alive and "Expect: 100-continue" are handled
// here, as are the Content-Length, Date and (when the handler set none and
// the body is not empty) Content-Type of every response.
//
//   http::Server server(router.AsHandler());
//   if (auto err = server.Listen("localhost:7070")) ...;
//   auto err = server.Serve();   // until Stop
//
// Requests whose header exceeds 1 MiB or whose body exceeds 256 MiB are
// refused (431, 413) and their connection closed; a malformed request gets
// 400 and its connection closed. A handler that throws is logged ("http:
// panic serving ADDR: what") and its connection closed without an answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::http {

class Server {
 public:
  explicit Server(Handler handler);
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
