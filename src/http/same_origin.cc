/*
 * Wraps a handler so that it runs only for requests addressed to this server and, where they may
 * change something, sent from its own pages. SameOrigin parses the permitted names once into a
 * policy, and the handler it returns checks Host against them, then Origin against Host. A request
 * that fails either check is logged and answered 403 without reaching the inner handler.
 * ListenHostNames derives such a list of names from a listen address.
 */
#include "http/same_origin.h"

#include <boost/asio/ip/address.hpp>
#include <optional>

#include "base/fold.h"
#include "base/log.h"
#include "base/text.h"

namespace quorbel::http {

namespace {

// The port that an http URL leaves out, assumed for both Host and Origin when they name none.
constexpr std::string_view kDefaultPort = "80";

struct hostPort {
  std::string name;  // "[::1]" keeps its brackets
  std::string port;  // "" when none was written
};

// Empty text is not a number, which makes splitHostPort reject "name:" with nothing after the
// colon.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "name", "name:port", "[v6]" or "[v6]:port"; none for anything else.
std::optional<hostPort> splitHostPort(std::string_view s) {
  hostPort hp;
  std::string_view rest;
  if (s.starts_with('[')) {
    size_t close = s.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hp.name = std::string(s.substr(0, close + 1));
    rest = s.substr(close + 1);
  } else {
    // A second colon without brackets is ambiguous, so "::1" is rejected while "[::1]:80" splits
    // into "[::1]" and "80".
    size_t colon = s.find(':');
    if (colon != std::string_view::npos && s.find(':', colon + 1) != std::string_view::npos)
      return std::nullopt;
    hp.name = std::string(s.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : s.substr(colon);
  }
  if (!rest.empty()) {
    if (rest[0] != ':' || !allDigits(rest.substr(1))) return std::nullopt;
    hp.port = std::string(rest.substr(1));
  }
  if (hp.name.empty() || hp.name == "[]") return std::nullopt;
  return hp;
}

// Searches from the end because an IPv6 address has colons of its own: "[::1]:7070" gives "7070".
std::string portOf(const std::string& addr) {
  size_t colon = addr.rfind(':');
  return colon == std::string::npos ? std::string() : addr.substr(colon + 1);
}

// The address a listen host names; none for a host name.
std::optional<boost::asio::ip::address> addressOf(const std::string& host) {
  std::string bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  // With an error code, make_address reports a host name as a failure instead of throwing.
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(bare, ec);
  if (ec) return std::nullopt;
  return a;
}

struct policy {
  std::vector<hostPort> names;

  // The Host header names this server on the connection's port.
  bool hostAllowed(const std::optional<hostPort>& host, const std::string& localPort) const {
    if (!host) return false;
    // A Host without a port means 80, whatever port the connection uses. With the name "localhost"
    // on port 7070, Host "localhost:7070" passes and plain "localhost" does not. A name listed
    // with a port demands that port instead of the local one.
    const std::string port = host->port.empty() ? std::string(kDefaultPort) : host->port;
    for (const auto& n : names) {
      if (!base::EqualFold(n.name, host->name)) continue;
      if (port == (n.port.empty() ? localPort : n.port)) return true;
    }
    return false;
  }
};

bool sameOrigin(const std::string& origin, const hostPort& host) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() ||
      !base::EqualFold(std::string_view(origin).substr(0, kScheme.size()), kScheme))
    return false;
  auto o = splitHostPort(std::string_view(origin).substr(kScheme.size()));
  if (!o) return false;
  auto port = [](const hostPort& hp) {
    return hp.port.empty() ? std::string(kDefaultPort) : hp.port;
  };
  return base::EqualFold(o->name, host.name) && port(*o) == port(host);
}

// The reason goes to the log only; the client sees the bare 403.
void refuse(const Request& request, Response& response, const std::string& why) {
  base::Logs("refused ", request.method, " ", request.target, " from ", request.remote_addr, ": ",
             why);
  PlainError(response, 403, "403 Forbidden");
}

}  // namespace

std::vector<std::string> ListenHostNames(std::string_view address,
                                         const std::vector<std::string>& extra) {
  size_t colon = address.rfind(':');
  const std::string host(colon == std::string_view::npos ? address : address.substr(0, colon));
  const auto ip = addressOf(host);
  // An empty or unspecified host listens on every interface and is no name a client would use, so
  // the loopback names stand in for it: ":7070" gives those three plus extra.
  const bool any = host.empty() || (ip && ip->is_unspecified());
  const bool loopback = base::EqualFold(host, "localhost") || (ip && ip->is_loopback());
  std::vector<std::string> names;
  if (any || loopback) names = {"localhost", "127.0.0.1", "[::1]"};
  if (!any) {
    // addressOf removed the brackets; they return here because splitHostPort needs them around an
    // IPv6 address.
    const std::string own = ip && ip->is_v6() ? "[" + ip->to_string() + "]" : host;
    bool known = false;
    for (const auto& n : names) known |= base::EqualFold(n, own);
    if (!known) names.push_back(own);
  }
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}

Handler SameOrigin(std::vector<std::string> names, Handler next) {
  auto p = std::make_shared<policy>();
  for (const auto& n : names) {
    // A name that does not split is left out, and with no names left every request is refused.
    if (auto hp = splitHostPort(n)) p->names.push_back(std::move(*hp));
  }
  return [p, next = std::move(next)](Request& request, Response& response) {
    auto host = splitHostPort(request.host);
    // Comes first because hostAllowed rejects a Host that did not parse, which is what makes the
    // later *host valid.
    if (!p->hostAllowed(host, portOf(request.local_addr))) {
      return refuse(request, response, "Host " + base::Quote(request.host) + " is not this server");
    }
    // A WebSocket handshake is a GET, so the method test alone would skip the Origin check for it.
    const bool websocket = HasToken(request.headers.Get("Upgrade"), "websocket");
    const bool changes = websocket || (request.method != "GET" && request.method != "HEAD");
    if (changes) {
      const std::string origin = request.headers.Get("Origin");
      // Browsers send Origin with a handshake, so it is required there; other requests are
      // compared only when they carry one.
      if (origin.empty() && websocket) {
        return refuse(request, response, "WebSocket handshake without Origin");
      }
      if (!origin.empty() && !sameOrigin(origin, *host)) {
        return refuse(request, response, "Origin " + base::Quote(origin) + " is not this server");
      }
    }
    next(request, response);
  };
}

}  // namespace quorbel::http
