// The access log: one Common Log Format line per request,
//
//   127.0.0.1 - - [02/Jan/2006:15:04:05 -0700] "GET /a?b=1 HTTP/1.1" 200 1234
//
// (remote host, "-", "-", the local time, the request line with the target
// as sent, the status, the body's byte count), written after the handler
// returns.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "http/message.h"

namespace quorbel::http {

// Each line (line feed included) goes to sink; by default to standard output
// with one system call per line, so lines of concurrent requests never mix.
using LogSink = std::function<void(std::string_view line)>;
Handler AccessLog(Handler next, LogSink sink = {});

// Writes the line of one request and its answer to sink; for the requests
// that the server refuses before any handler sees them (Server::OnRefused).
std::function<void(const Request&, const Response&)> AccessLogger(LogSink sink = {});

// The line for a request and its response at local time t, line feed
// included. Quotes, backslashes and control bytes of the request line are
// escaped so that a line stays one line.
std::string AccessLogLine(const Request& request, const Response& response, std::time_t t);

}  // namespace quorbel::http
