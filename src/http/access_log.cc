/*
 * Turns each exchange into one log line and wraps a handler so that the line is written once the
 * handler has returned. AccessLog calls the inner handler and then the closure from AccessLogger,
 * which formats with AccessLogLine and passes the text to the sink.
 */
#include "http/access_log.h"

#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace quorbel::http {

namespace {

// A short write is continued: if 60 of 100 bytes were taken, the loop offers the last 40. EINTR is
// retried; another error drops the rest of the line.
void write_stdout(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
}

// The host part of "host:port" ("[::1]:80" gives "::1"); the whole text
// when it has no port.
std::string remote_host(const std::string& addr) {
  if (addr.starts_with('[')) {
    size_t close = addr.find(']');
    if (close != std::string::npos) return addr.substr(1, close - 1);
    return addr;
  }
  size_t colon = addr.rfind(':');
  // More than one colon without brackets is a bare IPv6 address, so "::1" stays whole instead of
  // losing its last group.
  if (colon == std::string::npos || addr.find(':') != colon) return addr;
  return addr.substr(0, colon);
}

}  // namespace

std::string AccessLogLine(const Request& request, const Response& response, std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[64];
  size_t n = std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S %z", &tm);
  std::string host = remote_host(request.remote_addr);
  std::string line = host.empty() ? "-" : host;
  line += " - - [";
  line.append(stamp, n);
  line += "] ";
  base::AppendQuoted(line, request.method + " " + request.target + " " + request.proto);
  line += " ";
  line += std::to_string(response.status);
  line += " ";
  line += std::to_string(response.body.size());
  line += "\n";
  return line;
}

std::function<void(const Request&, const Response&)> AccessLogger(LogSink sink) {
  // Calling an empty std::function throws, so the default goes in before the closure takes the
  // sink.
  if (!sink) sink = write_stdout;
  return [sink = std::move(sink)](const Request& request, const Response& response) {
    sink(AccessLogLine(request, response, std::time(nullptr)));
  };
}

Handler AccessLog(Handler next, LogSink sink) {
  return [next = std::move(next), log = AccessLogger(std::move(sink))](Request& request,
                                                                       Response& response) {
    // The handler must run first, since the line reports the status and body size it leaves
    // behind.
    next(request, response);
    log(request, response);
  };
}

}  // namespace quorbel::http
