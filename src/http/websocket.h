// WebSocket endpoints (RFC 6455, version 13).
//
//   router.Handle("/changes", http::WebSocketRoute([](http::WebSocket& ws) {
//     std::thread reader([&ws] { while (ws.ReadMessage().ok() ...) {} });
//     ws.WriteText("{\"a\":1}");
//     ws.Close();
//     reader.join();
//   }));
//
// A handshake without an "Origin" header is refused with 403; a request that
// is no WebSocket handshake gets 400. The handler runs on the connection's
// thread and owns the connection until it returns; the connection is closed
// then if the handler did not close it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::http {

// One accepted WebSocket connection. ReadMessage may be called on one
// thread while WriteText and Close are called on another (one reader, one
// writer: never two reads or two writes at once, and Close only from the
// writing thread); each of them blocks until its operation is over. Every
// thread that uses the connection must be done with it when the handler
// returns.
class WebSocket {
 public:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The handshake request (path, query and form values, headers).
  const Request& request() const;

  // The next message (text or binary), at most keep bytes of it; the rest
  // of a longer message is read and dropped. No value when the connection
  // is over normally: the peer closed it, the stream ended, or Close was
  // called. An error for any other failure.
  base::Result<std::optional<std::string>> ReadMessage(std::size_t keep = kDefaultKeep);

  // Sends message as one text frame.
  base::Status WriteText(std::string_view message);

  // Sends a close frame (status 1000) and closes the connection; a pending
  // ReadMessage returns. Waits a few seconds at most for the peer's answer.
  // Calling it again does nothing.
  void Close();

  static constexpr std::size_t kDefaultKeep = 1 << 20;

 private:
  std::unique_ptr<Impl> impl_;
};

using WebSocketHandler = std::function<void(WebSocket&)>;

// A route handler that checks the handshake (Origin required) and then hands
// the connection to handler.
Handler WebSocketRoute(WebSocketHandler handler);

}  // namespace quorbel::http
