// A small HTTP and WebSocket client for the tests of this directory. Every
// operation is bounded: it gives up after a few seconds with a timeout
// error instead of waiting for a server that does not answer.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorbel::http::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

inline constexpr std::chrono::seconds kLimit{10};

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Runs the operation that start begins until it completes or the limit
// passes; then cancels whatever is pending.
template <class Start>
beast::error_code RunFor(net::io_context& ioc, Start start,
                         std::chrono::steady_clock::duration limit = kLimit) {
  std::optional<beast::error_code> result;
  start([&](beast::error_code ec, auto&&...) { result = ec; });
  auto deadline = std::chrono::steady_clock::now() + limit;
  ioc.restart();
  while (!result && std::chrono::steady_clock::now() < deadline) {
    if (ioc.run_one_until(deadline) == 0) break;
  }
  if (!result) return net::error::timed_out;
  return *result;
}

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  beast::error_code error;  // set when no reply came

  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (EqualsIgnoringCase(k, name)) return v;
    }
    return "";
  }
  bool HasHeader(std::string_view name) const {
    for (const auto& h : headers) {
      if (EqualsIgnoringCase(h.first, name)) return true;
    }
    return false;
  }
};

// One connection to 127.0.0.1:port that can carry several requests. Its
// Host header names the server as a browser would ("127.0.0.1:port")
// unless the headers given set another.
class Client {
 public:
  explicit Client(int port) : socket_(ioc_), port_(port) {
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    error_ = RunFor(ioc_, [&](auto done) { socket_.async_connect(ep, std::move(done)); });
  }

  const beast::error_code& error() const { return error_; }

  Reply Send(std::string method, std::string target,
             std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = "",
             bool head = false) {
    bhttp::request<bhttp::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    for (auto& [k, v] : headers) req.set(k, v);
    if (!body.empty() || method == "POST" || method == "PUT") {
      req.body() = std::move(body);
      req.prepare_payload();
    }
    Reply reply;
    if (error_) {
      reply.error = error_;
      return reply;
    }
    reply.error =
        RunFor(ioc_, [&](auto done) { bhttp::async_write(socket_, req, std::move(done)); });
    if (reply.error) return reply;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.skip(head);
    parser.body_limit(1 << 30);
    reply.error = RunFor(
        ioc_, [&](auto done) { bhttp::async_read(socket_, buffer_, parser, std::move(done)); });
    if (reply.error) return reply;
    auto& res = parser.get();
    reply.status = static_cast<int>(res.result_int());
    for (const auto& f : res) {
      reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    reply.body = res.body();
    return reply;
  }

  Reply Get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Send("GET", std::move(target), std::move(headers));
  }

  // Writes bytes as they are and reads until the server closes the
  // connection (or the limit passes).
  std::string Raw(const std::string& bytes) {
    if (error_) return "";
    RunFor(ioc_,
           [&](auto done) { net::async_write(socket_, net::buffer(bytes), std::move(done)); });
    std::string out;
    for (;;) {
      char chunk[4096];
      size_t got = 0;
      auto ec = RunFor(ioc_, [&](auto done) {
        socket_.async_read_some(net::buffer(chunk),
                                [&got, done](beast::error_code e, size_t n) mutable {
                                  got = n;
                                  done(e);
                                });
      });
      out.append(chunk, got);
      if (ec) break;
    }
    return out;
  }

  // Reads exactly n bytes (after what Raw-free exchanges left in the buffer).
  beast::error_code ReadExactly(std::string& out, size_t n) {
    out.clear();
    std::string data;
    auto ec = RunFor(ioc_, [&](auto done) {
      net::async_read(socket_, net::dynamic_buffer(data), net::transfer_exactly(n),
                      std::move(done));
    });
    out = data;
    return ec;
  }

  // Reads up to and including the first "\r\n\r\n".
  beast::error_code ReadHead(std::string& out) {
    std::string data;
    auto ec = RunFor(ioc_, [&](auto done) {
      net::async_read_until(socket_, net::dynamic_buffer(data), "\r\n\r\n", std::move(done));
    });
    size_t end = data.find("\r\n\r\n");
    out = end == std::string::npos ? data : data.substr(0, end + 4);
    leftover_ = end == std::string::npos ? "" : data.substr(end + 4);
    return ec;
  }
  // Bytes read past the head by ReadHead.
  const std::string& leftover() const { return leftover_; }

  void Write(const std::string& bytes) {
    RunFor(ioc_,
           [&](auto done) { net::async_write(socket_, net::buffer(bytes), std::move(done)); });
  }

  tcp::socket& socket() { return socket_; }
  net::io_context& ioc() { return ioc_; }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
  int port_;
  beast::flat_buffer buffer_;
  beast::error_code error_;
  std::string leftover_;
};

// One request on a connection of its own.
inline Reply Fetch(int port, std::string method, std::string target,
                   std::vector<std::pair<std::string, std::string>> headers = {},
                   std::string body = "") {
  Client c(port);
  bool head = method == "HEAD";
  return c.Send(std::move(method), std::move(target), std::move(headers), std::move(body), head);
}

// A WebSocket client; Connect answers the handshake's error.
class WSClient {
 public:
  WSClient() : ws_(ioc_) {}

  // With the Origin of a page of the server itself ("http://127.0.0.1:port").
  beast::error_code Connect(int port, const std::string& target) {
    return Connect(port, target, "http://127.0.0.1:" + std::to_string(port));
  }
  // With the Origin given, or none.
  beast::error_code Connect(int port, const std::string& target,
                            std::optional<std::string> origin) {
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    auto ec = RunFor(
        ioc_, [&](auto done) { beast::get_lowest_layer(ws_).async_connect(ep, std::move(done)); });
    if (ec) return ec;
    ws_.set_option(
        beast::websocket::stream_base::decorator([origin](beast::websocket::request_type& req) {
          if (origin) req.set(bhttp::field::origin, *origin);
        }));
    return RunFor(ioc_, [&](auto done) {
      ws_.async_handshake(response_, "127.0.0.1:" + std::to_string(port), target, std::move(done));
    });
  }

  // The status of the handshake's answer (101 on success).
  int status() const { return static_cast<int>(response_.result_int()); }

  beast::error_code Send(const std::string& text) {
    ws_.text(true);
    return RunFor(ioc_, [&](auto done) { ws_.async_write(net::buffer(text), std::move(done)); });
  }

  // The next message; an error when none came.
  beast::error_code Receive(std::string& out) {
    beast::flat_buffer buf;
    auto ec = RunFor(ioc_, [&](auto done) { ws_.async_read(buf, std::move(done)); });
    out = beast::buffers_to_string(buf.data());
    return ec;
  }

  beast::error_code Close() {
    return RunFor(ioc_, [&](auto done) {
      ws_.async_close(beast::websocket::close_code::normal, std::move(done));
    });
  }

  beast::websocket::stream<tcp::socket>& stream() { return ws_; }

 private:
  net::io_context ioc_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::websocket::response_type response_;
};

}  // namespace quorbel::http::testing
