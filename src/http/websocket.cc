/*
 * Gives handler threads blocking reads and writes on a WebSocket whose operations run
 * asynchronously on the connection's io_context. Await posts each operation there and the caller
 * waits on a future until its completion sets the result. The closing flag ties the calls
 * together: once it is set, writes are refused and a failed read counts as a normal end.
 * WebSocketRoute checks the handshake request and leaves the handler in the response for later
 * use.
 */
#include "http/websocket.h"

#include <array>
#include <future>

#include "base/fold.h"
#include "http/connection.h"

namespace quorbel::http {

namespace {

using namespace internal;
namespace websocket = beast::websocket;

// Runs the operation that start begins on the connection's own thread and
// waits here for its end. The promise is shared so that the waiting side
// may go as soon as the value is set.
template <class Start>
beast::error_code Await(net::io_context& ioc, Start start) {
  auto done = std::make_shared<std::promise<beast::error_code>>();
  auto result = done->get_future();
  // The caller must not be the only thread running ioc: it would block in get below and the posted
  // work could never start.
  net::post(ioc, [start = std::move(start), done]() mutable {
    start([done](beast::error_code ec, auto&&...) { done->set_value(ec); });
  });
  return result.get();
}

struct ReadState {
  explicit ReadState(size_t k) : keep(k) {}
  size_t keep;
  std::string message;
  std::array<char, 16384> chunk;
};

template <class Done>
void read_rest(WebSocket::Impl* impl, std::shared_ptr<ReadState> state, Done done) {
  impl->ws.async_read_some(
      net::buffer(state->chunk), [impl, state, done](beast::error_code ec, size_t n) mutable {
        if (ec) {
          done(ec);
          return;
        }
        // With keep 10, 8 bytes held and 5 read, room is 2 and 3 bytes are dropped. Reading goes
        // on to the message's end even with no room left, so that the next read starts on a new
        // message.
        size_t room = state->keep - std::min(state->keep, state->message.size());
        state->message.append(state->chunk.data(), std::min(n, room));
        if (impl->ws.is_message_done()) {
          done(ec);
          return;
        }
        read_rest(impl, std::move(state), std::move(done));
      });
}

}  // namespace

void WebSocket::Impl::Abort() {
  // Set before the socket goes, so that ReadMessage takes the read this ends for a normal end, not
  // a failure.
  closing = true;
  beast::error_code ec;
  auto& socket = beast::get_lowest_layer(ws).socket();
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

const Request& WebSocket::request() const { return impl_->request; }

base::Result<std::optional<std::string>> WebSocket::ReadMessage(std::size_t keep) {
  Impl* impl = impl_.get();
  auto state = std::make_shared<ReadState>(keep);
  beast::error_code ec =
      Await(impl->ioc, [impl, state](auto done) { read_rest(impl, state, std::move(done)); });
  if (!ec) return std::optional<std::string>(std::move(state->message));
  if (ec == websocket::error::closed || ec == net::error::eof || impl->closing) {
    return std::optional<std::string>();
  }
  return base::Error(ec.message());
}

base::Status WebSocket::WriteText(std::string_view message) {
  Impl* impl = impl_.get();
  if (impl->closing) return base::Error("websocket: close sent");
  // The message is only viewed, not copied; that suffices because Await returns after the write
  // has ended.
  beast::error_code ec = Await(impl->ioc, [impl, message](auto done) {
    impl->ws.text(true);
    impl->ws.async_write(net::buffer(message.data(), message.size()), std::move(done));
  });
  if (ec) return base::Error(ec.message());
  return std::nullopt;
}

void WebSocket::Close() {
  Impl* impl = impl_.get();
  {
    // Only the first caller passes. The lock is released before the waits below, so a second
    // caller returns at once, perhaps before the socket is closed.
    std::lock_guard lock(impl->close_mu);
    if (impl->closed) return;
    impl->closed = true;
  }
  impl->closing = true;
  Await(impl->ioc, [impl](auto done) {
    impl->ws.async_close(websocket::close_code::normal, std::move(done));
  });
  // Whatever the peer did, the socket goes now; a read still waiting ends.
  Await(impl->ioc, [impl](auto done) {
    impl->Abort();
    done(beast::error_code());
  });
}

Handler WebSocketRoute(WebSocketHandler handler) {
  return [handler = std::move(handler)](Request& request, Response& response) {
    const Headers& h = request.headers;
    // The order of the checks decides the answer: a handshake with another version and no Origin
    // gets 426, not 403.
    if (request.method != "GET" || request.proto == "HTTP/1.0" ||
        !HasToken(h.Get("Connection"), "upgrade") || !HasToken(h.Get("Upgrade"), "websocket") ||
        h.Get("Sec-WebSocket-Key").empty()) {
      PlainError(response, 400, "Bad Request");
      return;
    }
    if (h.Get("Sec-WebSocket-Version") != "13") {
      PlainError(response, 426, "Upgrade Required");
      response.headers.Set("Sec-WebSocket-Version", "13");
      return;
    }
    if (h.Get("Origin").empty()) {
      PlainError(response, 403, "Forbidden");
      return;
    }
    response.status = 101;
    response.upgrade = handler;
  };
}

}  // namespace quorbel::http
