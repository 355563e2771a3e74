// Keeping other web sites out of a server that only its own pages should
// use. A page the user merely visits may send "simple" POST requests and
// open WebSockets to any address, and a DNS-rebinding page may read what a
// name it controls now resolves to the server; so:
//
// - every request whose Host header is not one of the server's own names,
//   with the port the connection came in on, is refused;
// - every request that may change something (any method but GET and HEAD,
//   and the WebSocket handshake) is refused when it carries an Origin
//   other than the server itself ("http://" and the Host header's name and
//   port); a WebSocket handshake must carry one.
//
// A refusal is the plain error answer "403 Forbidden" and one log line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace quorbel::http {

// The names a server listening on address ("host:port") answers to, for
// SameOrigin: for a loopback host (localhost, 127.x.x.x, [::1]) and for
// every interface (empty host, 0.0.0.0, [::]) the loopback names
// "localhost", "127.0.0.1" and "[::1]" (and the host itself); for any other
// host just that host. The extra names ("name" or "name:port") are added.
std::vector<std::string> ListenHostNames(std::string_view address,
                                         const std::vector<std::string>& extra = {});

// Passes on to next only what the rules above allow. A name without a port
// allows the port of the connection (Request::local_addr); "name:port"
// allows that port only. Names compare ignoring ASCII letter case.
Handler SameOrigin(std::vector<std::string> names, Handler next);

}  // namespace quorbel::http
