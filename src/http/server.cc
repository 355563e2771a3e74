/*
 * Runs an HTTP server with one accepting thread, plus a thread and an io_context for each
 * connection. Listen binds the socket; Serve, or Start on a thread of its own, then accepts until
 * Stop or a lasting accept error. A connection's thread reads a request, converts it for the
 * handler, and writes the answer or turns the connection into a WebSocket. The connection list,
 * the counts and the waiting flags are shared under State::mu. Other threads never close a
 * connection's socket themselves but post that work to its io_context.
 */
#include "http/server.h"

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <list>
#include <optional>
#include <thread>

#include "base/fold.h"
#include "base/log.h"
#include "http/connection.h"
#include "http/files.h"

namespace quorbel::http {

namespace {

using namespace internal;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;

// After a refusal, what the client still sends is read and dropped for a
// moment, so that closing does not reset the connection before the client
// has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
// 4194304 bytes; whichever of the two bounds is reached first ends the draining in Refuse.
constexpr std::size_t kLingerBytes = std::size_t{4} << 20;

// Makes a system message fit after a prefix such as "bind: ". The cast to unsigned char matters
// because tolower is undefined for negative char values.
std::string lower_first(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The zone is written as the literal "GMT", so the time must be broken down with gmtime_r and not
// in local time. Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

// IPv6 addresses get brackets so that the last colon always separates the port, as in
// "[::1]:7070". The result becomes Request::local_addr and remote_addr.
std::string endpoint_text(const tcp::endpoint& ep) {
  auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

// Accept errors that may pass: a shortage of descriptors or memory, or a client that went away
// before it was accepted. AcceptNext retries after these and gives up on others. ENFILE and EPROTO
// are compared by number.
bool is_transient(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory || ec == net::error::connection_aborted ||
         ec == net::error::try_again || ec == net::error::interrupted || ec.value() == ENFILE ||
         ec.value() == EPROTO;
}

// Reduces a Content-Type to its bare type for comparison: "Text/HTML ; charset=utf-8" is cut at
// the semicolon, trimmed and lowered to "text/html". Without a semicolon find gives npos and the
// whole string is kept.
std::string media_type(const std::string& content_type) {
  std::string t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
  t.erase(0, i);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// The view borrows the characters, so it must not outlive the message it was taken from; callers
// that keep the text copy it into a std::string.
std::string_view sv(beast::string_view s) { return std::string_view(s.data(), s.size()); }

// The Request a handler sees; false when the target cannot be read.
bool make_request(bhttp::request<bhttp::string_body>& in, const std::string& remote,
                  const std::string& local, Request& out) {
  // Everything is copied out of the message except the body, which is moved at the end. The caller
  // can therefore still use the header fields of in, for a refusal or a WebSocket handshake.
  out.method = std::string(sv(in.method_string()));
  out.target = std::string(sv(in.target()));
  out.proto = "HTTP/" + std::to_string(in.version() / 10) + "." + std::to_string(in.version() % 10);
  std::string_view target = sv(in.target());
  std::string_view rest = target;
  if (!target.starts_with('/') && target != "*") {
    // The absolute form "http://host/path?q" names the path after the authority.
    size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return false;
    size_t slash = target.find_first_of("/?", scheme + 3);
    rest = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::string_view raw_path = rest.substr(0, rest.find('?'));
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    out.raw_query = std::string(rest.substr(q + 1));
  }
  if (raw_path.empty() && !rest.empty() && rest[0] == '?') raw_path = "/";
  // Unescaping comes after the query was split off, so an escaped question mark (%3F) stays part
  // of the path. A path that cannot be unescaped makes the whole request a 400.
  auto path = PathUnescape(raw_path);
  if (!path) return false;
  out.path = std::move(*path);
  for (const auto& f : in) {
    out.headers.Add(std::string(sv(f.name_string())), std::string(sv(f.value())));
  }
  // The host is taken from the Host header even when the target is in absolute form; the authority
  // in the target is not used.
  out.host = out.headers.Get("Host");
  out.remote_addr = remote;
  out.local_addr = local;
  out.body = std::move(in.body());
  (void)ParseQueryInto(out.raw_query, out.query);
  // A form is read from the body only for these methods and this media type. The parse results are
  // dropped on purpose: a malformed query or form does not refuse the request.
  if ((out.method == "POST" || out.method == "PUT" || out.method == "PATCH") &&
      media_type(out.headers.Get("Content-Type")) == "application/x-www-form-urlencoded") {
    (void)ParseQueryInto(out.body, out.form);
  }
  // Query pairs are added after those of the body, and for every method, so a GET for "/x?a=1"
  // also has a=1 in form.
  for (const auto& [k, v] : out.query.pairs()) out.form.Add(k, v);
  return true;
}

// What was read of a refused request, for the refusal hook.
Request refused_request(const bhttp::request_header<>& h, const std::string& remote,
                        const std::string& local) {
  // Parsing may have failed before the request line was complete, so an empty method or target
  // becomes "-" to keep the hook's text readable. Path, query and body are left unset.
  Request r;
  r.method = std::string(sv(h.method_string()));
  r.target = std::string(sv(h.target()));
  if (r.method.empty()) r.method = "-";
  if (r.target.empty()) r.target = "-";
  r.proto = "HTTP/" + std::to_string(h.version() / 10) + "." + std::to_string(h.version() % 10);
  r.remote_addr = remote;
  r.local_addr = local;
  for (const auto& f : h)
    r.headers.Add(std::string(sv(f.name_string())), std::string(sv(f.value())));
  r.host = r.headers.Get("Host");
  return r;
}

// Statuses whose answers have no body in HTTP; ServeConnection sends neither a body nor a
// Content-Length for them.
bool no_body_status(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

struct Conn {
  // Null once done is set: the connection's thread takes it away in the same locked step. One
  // thread at a time runs it, hence the hint of 1.
  std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
  std::thread thread;
  // Guarded by State::mu. The io_context goes with the thread's end, so a
  // finished connection holds no descriptor.
  bool done = false;
  bool waiting = true;  // for a request (its header or its body)
  // Set when the connection is chosen for closing. Its thread needs a while to end, and without
  // the mark EvictLocked could choose it again and free no further place.
  bool evicted = false;
  std::chrono::steady_clock::time_point waiting_since = std::chrono::steady_clock::now();
  // Closes the connection's socket; called on the thread that runs ioc.
  std::function<void()> abort;
};

struct Server::State {
  State(Handler h, Limits l)
      : handler(std::move(h)), limits(l), acceptor(accept_ioc), retry(accept_ioc) {}

  void AcceptNext();
  void StartConnection(std::shared_ptr<Conn> conn, tcp::socket socket);
  void ServeConnection(Conn& conn, tcp::socket socket);
  // Notes whether conn waits for a request (it may be closed for a
  // newcomer then).
  void SetWaiting(Conn& conn, bool waiting);
  // Closes the connection that has waited longest for a request; false
  // when none does. mu held.
  bool EvictLocked();
  // Asks conn's thread to close its socket. mu held.
  void AbortLocked(Conn& conn);
  // Answers a request the server refuses itself, tells the refusal hook,
  // and ends the connection.
  void Refuse(beast::tcp_stream& stream, net::io_context& ioc, int status, unsigned version,
              const Request& request);
  // Completes the handshake and runs handler until it returns.
  void ServeWebSocket(Conn& conn, beast::tcp_stream stream,
                      const bhttp::request<bhttp::string_body>& handshake, Request request,
                      const WebSocketHandler& handler);

  // The handler and the limits are const because every connection thread reads them without a
  // lock.
  const Handler handler;
  const Limits limits;
  // Read by connection threads without mu, so it has to be set before serving starts.
  RefusalHook refused;
  // Declared ahead of acceptor and retry, which are constructed on it and must be destroyed before
  // it.
  net::io_context accept_ioc{1};
  tcp::acceptor acceptor;
  net::steady_timer retry;
  std::chrono::milliseconds retry_delay{0};
  // Keeps Serve running while accepting is paused at the connection cap.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keep_serving;
  std::string address;
  int port = 0;

  std::mutex mu;
  std::condition_variable cv;
  // Atomic because the accept and connection loops test it without mu.
  std::atomic<bool> stopping{false};
  bool serving = false;
  base::Status serve_error;
  std::list<std::shared_ptr<Conn>> conns;
  // Connections whose threads have not finished. It can be lower than conns.size(), since a
  // finished one stays listed until its thread is joined.
  std::size_t active = 0;
  bool accept_paused = false;
  std::thread serve_thread;
};

void Server::State::AbortLocked(Conn& conn) {
  if (conn.done) return;
  // A plain pointer is enough: the io_context is destroyed by the connection's own thread, which
  // still holds the Conn then, so no queued call outlives it. The call runs only when that
  // io_context is run, and finds abort empty if the stream is already gone.
  net::post(*conn.ioc, [raw = &conn] {
    if (raw->abort) raw->abort();
  });
}

bool Server::State::EvictLocked() {
  // Connections busy in a handler are passed over, and so are WebSockets, whose waiting flag stays
  // false for as long as they last. Among the rest the earliest waiting_since wins.
  Conn* oldest = nullptr;
  for (auto& c : conns) {
    if (c->done || c->evicted || !c->waiting) continue;
    if (!oldest || c->waiting_since < oldest->waiting_since) oldest = c.get();
  }
  if (!oldest) return false;
  oldest->evicted = true;
  AbortLocked(*oldest);
  return true;
}

// The clock starts afresh with each request, so a kept-alive connection is judged by its current
// wait and not by its age.
void Server::State::SetWaiting(Conn& conn, bool waiting) {
  std::lock_guard lock(mu);
  conn.waiting = waiting;
  if (waiting) conn.waiting_since = std::chrono::steady_clock::now();
}

void Server::State::AcceptNext() {
  if (stopping) return;
  {
    // With max_connections 2 and both in use, one that waits for a request is told to close and
    // accepting goes on at once, so active may reach 3 until the closed one's thread ends. If both
    // are in their handlers, accepting pauses.
    std::lock_guard lock(mu);
    if (active >= limits.max_connections && !EvictLocked()) {
      // Resumed by the next connection that ends.
      accept_paused = true;
      return;
    }
  }
  // The socket belongs to the io_context of the connection it becomes.
  auto conn = std::make_shared<Conn>();
  acceptor.async_accept(*conn->ioc, [this, conn](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      // A lasting error ends Serve: without keep_serving and with no new accept pending,
      // accept_ioc runs out of work, run returns, and Serve hands back serve_error.
      if (!is_transient(ec)) {
        std::lock_guard lock(mu);
        serve_error = base::Error("accept tcp " + address + ": " + lower_first(ec.message()));
        keep_serving.reset();
        return;
      }
      // The pause doubles from 5 ms: 5, 10, 20 and so on to 640, then stays at 1000. A successful
      // accept sets it back to 0. Waiting on a timer keeps the accepting thread free to handle
      // Stop and finished connections.
      retry_delay = retry_delay.count() == 0
                        ? std::chrono::milliseconds(5)
                        : std::min(retry_delay * 2, std::chrono::milliseconds(1000));
      base::Logs("http: Accept error: ", lower_first(ec.message()), "; retrying in ",
                 std::to_string(retry_delay.count()), "ms");
      retry.expires_after(retry_delay);
      retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !stopping) AcceptNext();
      });
      return;
    }
    retry_delay = std::chrono::milliseconds(0);
    StartConnection(conn, std::move(socket));
    AcceptNext();
  });
}

void Server::State::StartConnection(std::shared_ptr<Conn> conn, tcp::socket socket) {
  // Held until the connection is listed and counted. The new thread needs mu to sign off, so even
  // one that ends at once cannot decrement active or ask for its removal before it was added.
  std::lock_guard lock(mu);
  try {
    conn->thread = std::thread([this, conn, s = std::move(socket)]() mutable {
      ServeConnection(*conn, std::move(s));
      std::unique_ptr<net::io_context> ioc;
      {
        // Setting done and taking ioc happen under one lock, so AbortLocked, which tests done
        // first, never posts to an io_context that is gone. Clearing accept_paused here as well
        // means one pause is resumed by one AcceptNext only.
        std::lock_guard lock(mu);
        conn->done = true;
        ioc = std::move(conn->ioc);
        active--;
        if (accept_paused && !stopping) {
          accept_paused = false;
          net::post(accept_ioc, [this] { AcceptNext(); });
        }
        // Joined on the accepting thread, which never waits long for it:
        // this thread has nothing left to do.
        net::post(accept_ioc, [this, conn] {
          if (conn->thread.joinable()) conn->thread.join();
          std::lock_guard lock(mu);
          conns.remove(conn);
        });
      }
      // Destroyed after mu is released, so that tearing it down does not hold up other threads.
      ioc.reset();
    });
    conns.push_back(conn);
    active++;
  } catch (const std::system_error& e) {
    base::Logs("http: cannot start a connection thread: ", e.what());
  }
}

void Server::State::Refuse(beast::tcp_stream& stream, net::io_context& ioc, int status,
                           unsigned version, const Request& request) {
  // The answer always closes the connection, because after a request that could not be read in
  // full the start of the next one is unknown.
  bhttp::response<bhttp::string_body> res;
  res.version(version == 10 ? 10 : 11);
  res.result(static_cast<unsigned>(status));
  res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res.set(bhttp::field::connection, "close");
  res.body() = std::to_string(status) + " " + std::string(StatusText(status));
  res.prepare_payload();
  stream.expires_after(limits.write_time);
  beast::error_code ec =
      RunOp(ioc, [&](auto done) { bhttp::async_write(stream, res, std::move(done)); });
  // The hook is told even when writing the answer failed, since the request was refused either
  // way.
  if (refused) {
    Response answer;
    answer.status = status;
    answer.body = res.body();
    refused(request, answer);
  }
  if (ec) return;
  // Ending only the sending side tells the client that the answer is complete while its own data
  // can still be read.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  auto linger_end = std::chrono::steady_clock::now() + kLingerTime;
  std::size_t dropped = 0;
  std::vector<char> sink(65536);
  while (dropped < kLingerBytes && std::chrono::steady_clock::now() < linger_end) {
    // A fixed point in time, not a span per read: a client that keeps trickling bytes cannot
    // stretch the linger. The byte bound is tested between reads, so the last read may pass it by
    // up to 65536 bytes.
    stream.expires_at(linger_end);
    std::size_t n = 0;
    ec = RunOp(ioc, [&](auto done) {
      stream.async_read_some(net::buffer(sink),
                             [&n, done](beast::error_code e, std::size_t got) mutable {
                               n = got;
                               done(e);
                             });
    });
    if (ec) break;
    dropped += n;
  }
}

void Server::State::ServeConnection(Conn& conn, tcp::socket socket) {
  net::io_context& ioc = *conn.ioc;
  beast::error_code ec;
  std::string remote;
  if (auto ep = socket.remote_endpoint(ec); !ec) remote = endpoint_text(ep);
  beast::tcp_stream stream(std::move(socket));
  // Refers to the local stream, so it must be replaced or cleared before the stream is moved away
  // or destroyed. Closing the socket makes the pending operation fail, which ends the loop below.
  conn.abort = [&stream] {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  };
  std::string local;
  if (auto ep = stream.socket().local_endpoint(ec); !ec) local = endpoint_text(ep);
  // Lives across requests: bytes read beyond the end of one request are the start of the next when
  // a client sends several without waiting.
  beast::flat_buffer buffer;
  bool upgraded = false;
  while (!stopping) {
    // A parser handles one message, so each round needs a new one with its limits set before
    // reading.
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(limits.header_bytes);
    parser.body_limit(limits.body_bytes);
    auto refuse = [&](int status) {
      Refuse(stream, ioc, status, parser.get().version(),
             refused_request(parser.get(), remote, local));
    };
    SetWaiting(conn, true);
    stream.expires_after(limits.header_time);
    ec = RunOp(
        ioc, [&](auto done) { bhttp::async_read_header(stream, buffer, parser, std::move(done)); });
    if (ec) {
      // Only requests that are too large or malformed are answered. A client that closed, reset or
      // timed out, or a server that is stopping, ends the connection without an answer.
      if (ec == bhttp::error::header_limit)
        refuse(431);
      else if (ec == bhttp::error::body_limit)
        refuse(413);  // announced by Content-Length
      else if (ec != bhttp::error::end_of_stream && ec != net::error::eof &&
               ec != net::error::operation_aborted && ec != net::error::connection_reset &&
               ec != net::error::bad_descriptor && ec != beast::error::timeout && !stopping)
        refuse(400);
      break;
    }
    unsigned version = parser.get().version();
    // The client holds its body back until told to go on. A body whose Content-Length is over the
    // limit was already refused with 413 above, so it is never invited; with nothing left to read
    // the interim answer is skipped.
    if (base::EqualFold(sv(parser.get()[bhttp::field::expect]), "100-continue") &&
        !parser.is_done()) {
      bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
      stream.expires_after(limits.write_time);
      ec = RunOp(ioc, [&](auto done) { bhttp::async_write(stream, cont, std::move(done)); });
      if (ec) break;
    }
    if (!parser.is_done()) {
      stream.expires_after(limits.body_time);
      ec = RunOp(ioc,
                 [&](auto done) { bhttp::async_read(stream, buffer, parser, std::move(done)); });
      // Here the body limit catches chunked bodies, whose size shows only as they arrive.
      if (ec) {
        if (ec == bhttp::error::body_limit)
          refuse(413);
        else if (ec != bhttp::error::end_of_stream && ec != net::error::eof &&
                 ec != net::error::operation_aborted && ec != net::error::bad_descriptor &&
                 ec != beast::error::timeout && !stopping)
          refuse(400);
        break;
      }
    }
    // The handler may take as long as it likes; the next write or read sets its own deadline. From
    // here on the connection also no longer counts as waiting and cannot be evicted.
    stream.expires_never();
    SetWaiting(conn, false);
    // Both are read before release() moves the message out of the parser.
    bool keep_alive = parser.get().keep_alive();
    bool is_head = parser.get().method() == bhttp::verb::head;
    // The handshake needs the request as it came (its body aside).
    bhttp::request<bhttp::string_body> raw = parser.release();
    Request request;
    if (!make_request(raw, remote, local, request)) {
      Refuse(stream, ioc, 400, version, refused_request(raw, remote, local));
      break;
    }
    Response response;
    // An exception leaving a thread would end the process. Caught here it costs only this
    // connection, which closes without an answer.
    try {
      handler(request, response);
    } catch (const std::exception& e) {
      base::Logs("http: panic serving ", remote, ": ", e.what());
      break;
    } catch (...) {
      base::Logs("http: panic serving ", remote);
      break;
    }

    if (response.upgrade) {
      // The stream is moved away, and this flag keeps the closing code at the end from touching
      // it.
      upgraded = true;
      ServeWebSocket(conn, std::move(stream), raw, std::move(request), response.upgrade);
      break;
    }

    bhttp::response<bhttp::string_body> res;
    int status = response.status;
    // A status outside three digits cannot be written in a status line, so 0 or 1000 is sent as
    // 500.
    if (status < 100 || status > 999) status = 500;
    res.version(version == 10 ? 10 : 11);
    res.result(static_cast<unsigned>(status));
    // The handler's framing fields are dropped because the server sets its own from the actual
    // body. A wrong length would make the client misread the next answer on a kept-alive
    // connection. "Connection: close" is honoured as a wish before the field goes.
    response.headers.Del("Content-Length");
    response.headers.Del("Transfer-Encoding");
    if (base::EqualFold(response.headers.Get("Connection"), "close")) keep_alive = false;
    response.headers.Del("Connection");
    if (!response.headers.Has("Date")) res.set(bhttp::field::date, http_date(std::time(nullptr)));
    bool body_allowed = !no_body_status(status);
    if (body_allowed && !response.headers.Has("Content-Type") && !response.body.empty()) {
      response.headers.Set("Content-Type",
                           DetectContentType(std::string_view(response.body).substr(0, 512)));
    }
    // insert, unlike set, keeps fields of the same name, so several Set-Cookie lines all go out.
    for (const auto& [name, value] : response.headers.fields()) res.insert(name, value);
    if (body_allowed) {
      // HEAD announces the length that the same answer to GET would have, but the body itself
      // stays out.
      res.set(bhttp::field::content_length, std::to_string(response.body.size()));
      if (!is_head) res.body() = std::move(response.body);
    }
    // Comes after version(), since the Connection field it writes depends on it: HTTP/1.1 needs
    // "close" to end, HTTP/1.0 "keep-alive" to stay open.
    res.keep_alive(keep_alive);
    stream.expires_after(limits.write_time);
    ec = RunOp(ioc, [&](auto done) { bhttp::async_write(stream, res, std::move(done)); });
    if (ec || !keep_alive) break;
  }
  conn.abort = nullptr;
  if (!upgraded && stream.socket().is_open()) {
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.socket().close(ec);
  }
}

void Server::State::ServeWebSocket(Conn& conn, beast::tcp_stream stream,
                                   const bhttp::request<bhttp::string_body>& handshake,
                                   Request request, const WebSocketHandler& handler) {
  net::io_context& ioc = *conn.ioc;
  WSStream ws(std::move(stream));
  conn.abort = [&ws] {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  };
  // Five seconds for the handshake, then no idle limit and no automatic pings. The TCP stream's
  // own deadline is switched off below so that it does not interfere with the WebSocket's timers.
  ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(5),
                                                websocket::stream_base::none(), false});
  ws.auto_fragment(false);
  // ReadMessage keeps a bounded part of each message and drops the rest.
  ws.read_message_max(0);
  beast::get_lowest_layer(ws).expires_never();
  beast::error_code ec =
      RunOp(ioc, [&](auto done) { ws.async_accept(handshake, std::move(done)); });
  if (ec || stopping) {
    conn.abort();
    conn.abort = nullptr;
    return;
  }
  // ws is moved into impl while abort still refers to it. No close request can run in between,
  // because nothing runs ioc until the thread below starts, and by then abort points to impl.
  auto impl = std::make_unique<WebSocket::Impl>(std::move(request), ioc, std::move(ws));
  WebSocket::Impl* raw = impl.get();
  conn.abort = [raw] { raw->Abort(); };
  WebSocket socket(std::move(impl));
  // From here on a second thread runs the connection's operations, so that
  // the handler's reader and writer may each wait for their own.
  auto work = net::make_work_guard(ioc);
  // A stopped io_context returns from run() at once, so it is restarted if an earlier operation
  // left it stopped. The work guard keeps run() going while no operation is pending.
  std::thread io([&ioc] {
    if (ioc.stopped()) ioc.restart();
    ioc.run();
  });
  try {
    handler(socket);
  } catch (const std::exception& e) {
    base::Logs("http: panic serving ", socket.request().remote_addr, ": ", e.what());
  } catch (...) {
    base::Logs("http: panic serving ", socket.request().remote_addr);
  }
  // Reached after a normal return and after an exception alike, so the handler need not close the
  // socket itself.
  socket.Close();
  // Every operation of the connection is over now, but the stream's timers
  // may still wait; they keep nobody.
  work.reset();
  ioc.stop();
  io.join();
  // Cleared only after the join, as the io thread may call it until then, and before socket
  // destroys what it points to.
  conn.abort = nullptr;
}

Server::Server(Handler handler, Limits limits)
    : state_(std::make_shared<State>(std::move(handler), limits)) {}

void Server::OnRefused(RefusalHook hook) { state_->refused = std::move(hook); }

Server::~Server() { Stop(); }

base::Status Server::Listen(std::string_view address) {
  State& st = *state_;
  std::string addr(address);
  auto fail = [&](const std::string& what) {
    return base::Error("listen tcp " + addr + ": " + what);
  };
  // The last colon is the one before the port, so "[::1]:7070" splits into "[::1]" and "7070"; the
  // resolver wants the host without brackets.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return fail("address " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  beast::error_code ec;
  std::vector<tcp::endpoint> endpoints;
  if (host.empty()) {
    tcp::resolver resolver(st.accept_ioc);
    auto results =
        resolver.resolve("::", port, tcp::resolver::passive | tcp::resolver::numeric_host, ec);
    if (ec) return fail("lookup port " + port + ": " + lower_first(ec.message()));
    for (const auto& r : results) endpoints.push_back(r.endpoint());
    // Every interface: IPv6 and IPv4 on one socket where the system allows it.
  } else {
    tcp::resolver resolver(st.accept_ioc);
    auto results = resolver.resolve(host, port, ec);
    if (ec) return fail("lookup " + host + ": " + lower_first(ec.message()));
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
    for (const auto& r : results) {
      if (!r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
  }
  if (endpoints.empty()) return fail("no suitable address found");
  const tcp::endpoint& ep = endpoints.front();
  // Taken only now, because resolving a name can be slow and needs nothing that mu guards.
  std::lock_guard lock(st.mu);
  if (st.acceptor.is_open()) return fail("already listening");
  st.acceptor.open(ep.protocol(), ec);
  if (ec) return fail("socket: " + lower_first(ec.message()));
  // Both options take effect only if set before bind. Reusing the address lets a restarted server
  // bind while old connections on the port are still timing out.
  if (host.empty() && ep.address().is_v6()) st.acceptor.set_option(net::ip::v6_only(false), ec);
  st.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  st.acceptor.bind(ep, ec);
  // Closed again on failure, since an open acceptor counts as "already listening" and would block
  // another attempt.
  if (ec) {
    beast::error_code ignored;
    st.acceptor.close(ignored);
    return fail("bind: " + lower_first(ec.message()));
  }
  st.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    st.acceptor.close(ignored);
    return fail("listen: " + lower_first(ec.message()));
  }
  // Read back from the socket because port 0 lets the system choose; Address and Port then give
  // the real one.
  auto local = st.acceptor.local_endpoint(ec);
  st.address = endpoint_text(local);
  st.port = local.port();
  return std::nullopt;
}

std::string Server::Address() const {
  std::lock_guard lock(state_->mu);
  return state_->address;
}

int Server::Port() const {
  std::lock_guard lock(state_->mu);
  return state_->port;
}

// Blocks until serving ends, and returns no error when Stop ended it. The lock is released before
// AcceptNext, which takes the same non-recursive mutex.
base::Status Server::Serve() {
  State& st = *state_;
  {
    std::lock_guard lock(st.mu);
    if (st.stopping) return std::nullopt;
    if (!st.acceptor.is_open()) return base::Error("http: server is not listening");
    if (st.serving) return base::Error("http: server is serving already");
    st.serving = true;
    st.keep_serving.emplace(st.accept_ioc.get_executor());
  }
  st.AcceptNext();
  st.accept_ioc.run();
  std::lock_guard lock(st.mu);
  st.serving = false;
  st.cv.notify_all();
  return st.serve_error;
}

void Server::Start() {
  State& st = *state_;
  std::lock_guard lock(st.mu);
  if (st.serve_thread.joinable() || st.serving || st.stopping) return;
  // The thread's first step in Serve needs mu, so it waits until serve_thread has been assigned.
  // Its error has no caller to go to and is logged.
  st.serve_thread = std::thread([this] {
    if (auto err = Serve()) base::Log(err->text());
  });
}

// Waits for running handlers to return, so it must not be called from one: that thread would wait
// for itself. A second call, as from the destructor, finds no connections left.
void Server::Stop() {
  State& st = *state_;
  {
    std::lock_guard lock(st.mu);
    st.stopping = true;
  }
  // Posted because the acceptor and the timer belong to the thread that runs accept_ioc. Dropping
  // keep_serving lets its run() return.
  net::post(st.accept_ioc, [&st] {
    beast::error_code ignored;
    st.acceptor.close(ignored);
    st.retry.cancel();
    std::lock_guard lock(st.mu);
    st.keep_serving.reset();
  });
  std::thread serve_thread;
  {
    std::lock_guard lock(st.mu);
    // Moved out under the lock but joined without it, since Serve needs mu to finish.
    serve_thread = std::move(st.serve_thread);
  }
  if (serve_thread.joinable()) serve_thread.join();
  std::list<std::shared_ptr<Conn>> conns;
  {
    std::unique_lock lock(st.mu);
    // Covers a Serve called directly on another thread. Once serving is false nobody accepts, so
    // conns can no longer grow.
    st.cv.wait(lock, [&] { return !st.serving; });
    // Still open when Listen was called but Serve never ran, as the close posted above was then
    // never carried out.
    if (st.acceptor.is_open()) {
      beast::error_code ignored;
      st.acceptor.close(ignored);
    }
    conns = std::move(st.conns);
    for (auto& c : conns) st.AbortLocked(*c);
  }
  // The joins that finished connections posted to accept_ioc no longer run, so they are done here,
  // without mu, which each thread needs to sign off.
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
}

// The server is local and nobody else can stop it, so this blocks until listening or accepting
// fails for good.
base::Status ListenAndServe(std::string_view address, Handler handler) {
  Server server(std::move(handler));
  if (auto err = server.Listen(address)) return err;
  return server.Serve();
}

}  // namespace quorbel::http
