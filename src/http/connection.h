// Inside the HTTP layer only: what the server and the WebSocket connection
// share. Every connection has an io_context of its own; its thread runs it
// for one operation at a time while serving HTTP, and a second thread runs
// it for good while a WebSocket handler owns the connection, so that a read
// and a write may wait side by side.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <memory>
#include <mutex>

#include "http/websocket.h"

namespace quorbel::http::internal {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using WSStream = beast::websocket::stream<beast::tcp_stream>;

// Runs ioc on this thread until the operation that start begins is over.
// start receives the completion handler.
template <class Start>
beast::error_code RunOp(net::io_context& ioc, Start&& start) {
  beast::error_code result = net::error::operation_aborted;
  bool done = false;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  if (ioc.stopped()) ioc.restart();
  while (!done && ioc.run_one() != 0) {
  }
  return result;
}

}  // namespace quorbel::http::internal

namespace quorbel::http {

struct WebSocket::Impl {
  Impl(Request r, internal::net::io_context& c, internal::WSStream s)
      : request(std::move(r)), ioc(c), ws(std::move(s)) {}

  // Closes the socket at once; runs on the thread that runs ioc.
  void Abort();

  Request request;
  internal::net::io_context& ioc;
  internal::WSStream ws;
  // Close was called or the server is stopping: reads that fail from now
  // on end the connection normally.
  std::atomic<bool> closing{false};
  std::mutex close_mu;
  bool closed = false;
};

}  // namespace quorbel::http
