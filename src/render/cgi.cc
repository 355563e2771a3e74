/*
 * Runs a CGI program for one request and records its answer. newCGIRequest checks and splits the
 * request, cgiEnv turns it into the program's environment, and runCGI starts the program, gathers
 * its output under a time and size limit and reaps it. Only output of a program that ended cleanly
 * goes to parseCGIResponse, which fills the recorder. Failures in runCGI end as a 500 answer with
 * the reason as its body.
 */
#include "render/cgi.h"

#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "render/child_process.h"

namespace quorbel::render {

using clock = std::chrono::steady_clock;

namespace {

bool isTokenChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its list, so a NUL byte has to be excluded by hand.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Refuses blanks, control characters and bytes above 0x7e. An empty text passes, so the caller
// tests for that itself.
bool isVisibleASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

bool isHost(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::strchr(".-:[]", c) != nullptr) ||
        c == '\0') {
      return false;
    }
  }
  return true;
}

// "content-type" -> "Content-Type".
std::string canonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The letter after a hyphen starts a new word: "x-MS-id" becomes "X-Ms-Id".
    upper = c == '-';
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  // Sizes are compared first, which also keeps strncasecmp within both views; they need not end in
  // NUL.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Picks the parent variables that the program gets to see: four exact names and the families
// starting with one of the prefixes. Others are dropped, so a setting the program needs must be
// listed here.
bool inherited(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kNames = {"PATH", "LD_LIBRARY_PATH", "TZ",
                                                             "TMPDIR"};
  static constexpr std::array<std::string_view, 5> kPrefixes = {"MAPSERVER_", "MS_", "PROJ_",
                                                                "GDAL_", "CPL_"};
  for (auto n : kNames) {
    if (name == n) return true;
  }
  for (auto p : kPrefixes) {
    if (name.substr(0, p.size()) == p) return true;
  }
  return false;
}

// Milliseconds left, for use as a poll timeout. It is never negative, which poll would take as
// "wait forever", and less than one millisecond counts as 0, the deadline. The cap of 60000 keeps
// the conversion to int in range; callers waiting longer have to ask again.
int msUntil(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60000 ? 60000 : int(left.count());
}

void recordFailure(responseRecorder& rec, const std::string& reason) {
  rec.WriteHeader(500);
  rec.Write("cgi: " + reason);
}

}  // namespace

base::Result<cgiRequest> newCGIRequest(std::string_view method, std::string_view target,
                                       std::string_view host) {
  if (!isToken(method)) return base::Error("cgi: invalid method " + base::Quote(method));
  if (target.empty() || target[0] != '/' || !isVisibleASCII(target)) {
    return base::Error("cgi: invalid request target " + base::Quote(target));
  }
  if (!isHost(host)) return base::Error("cgi: invalid host " + base::Quote(host));
  cgiRequest r;
  r.Method = std::string(method);
  size_t q = target.find('?');
  // Splits at the first "?": "/map?a=1?b" gives the path "/map" and the query "a=1?b". Without
  // one, npos makes substr take the whole target.
  r.Path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.RawQuery = std::string(target.substr(q + 1));
  r.Host = std::string(host);
  return r;
}

std::vector<std::string> cgiEnv(const std::string& bin, const cgiRequest& req,
                                const std::vector<std::string>& parentEnv) {
  std::string serverName = req.Host;
  std::string port = "80";
  // A colon followed by "]" belongs to an IPv6 address, not to a port: "[::1]:8080" splits into
  // "[::1]" and "8080", while "[::1]" stays whole with port 80.
  if (size_t c = req.Host.rfind(':');
      c != std::string::npos && req.Host.find(']', c) == std::string::npos) {
    serverName = req.Host.substr(0, c);
    port = req.Host.substr(c + 1);
  }
  std::string uri = req.Path;
  if (!req.RawQuery.empty()) uri += "?" + req.RawQuery;
  std::vector<std::string> env = {
      "SERVER_SOFTWARE=quorbel",      "SERVER_NAME=" + serverName,    "SERVER_PROTOCOL=HTTP/1.1",
      "SERVER_PORT=" + port,          "HTTP_HOST=" + req.Host,        "GATEWAY_INTERFACE=CGI/1.1",
      "REQUEST_METHOD=" + req.Method, "QUERY_STRING=" + req.RawQuery, "REQUEST_URI=" + uri,
      "SCRIPT_NAME=" + req.Path,      "SCRIPT_FILENAME=" + bin,       "PATH_INFO=",
      "REMOTE_ADDR=127.0.0.1",        "REMOTE_HOST=127.0.0.1",
  };
  for (const auto& e : parentEnv) {
    size_t eq = e.find('=');
    // Entries without a name or without "=" are skipped. No inherited name matches one set above,
    // so nothing is defined twice by this step.
    if (eq != std::string::npos && eq > 0 && inherited(std::string_view(e).substr(0, eq))) {
      env.push_back(e);
    }
  }
  return env;
}

// Works in two stages: the header block is read and checked in full, and only then is the recorder
// touched. An error return therefore leaves the recorder as it was, and runCGI can still record a
// failure in it.
base::Status parseCGIResponse(std::string_view output, responseRecorder& rec) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t pos = 0;
  bool ended = false;
  while (pos < output.size()) {
    size_t nl = output.find('\n', pos);
    // A last line without a line feed cannot end the header block, so it leads to the "no end"
    // error below.
    if (nl == std::string_view::npos) break;
    std::string_view line = output.substr(pos, nl - pos);
    pos = nl + 1;
    // Lines may end in CRLF or in a bare LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // pos is already past the blank line here, so it marks the first byte of the body.
    if (line.empty()) {
      ended = true;
      break;
    }
    size_t colon = line.find(':');
    // The token check also refuses an empty name and a blank before the colon, as in "Status :
    // 200".
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return base::Error("malformed header line " + base::QuotePrefix(line, 80));
    }
    fields.emplace_back(std::string(line.substr(0, colon)),
                        std::string(trimBlanks(line.substr(colon + 1))));
  }
  if (!ended) return base::Error("no end of header block in the program's output");
  if (fields.empty()) return base::Error("no header fields in the program's output");

  int code = 0;
  bool location = false;
  headerMap header;
  for (auto& [name, value] : fields) {
    if (equalFold(name, "Status")) {
      std::string_view v = value;
      // Takes three digits, alone or followed by a space: "404 Not Found" gives 4 * 100 + 0 * 10 +
      // 4 = 404, while "2000" and "099" are refused.
      bool ok = v.size() >= 3 && v[0] >= '1' && v[0] <= '9' && v[1] >= '0' && v[1] <= '9' &&
                v[2] >= '0' && v[2] <= '9' && (v.size() == 3 || v[3] == ' ');
      if (!ok) return base::Error("invalid status " + base::QuotePrefix(value, 80));
      code = (v[0] - '0') * 100 + (v[1] - '0') * 10 + (v[2] - '0');
      // Status sets the code and is not passed on as a header; if it is repeated, the last one
      // counts.
      continue;
    }
    if (equalFold(name, "Location")) location = true;
    // Names that differ only in case meet under one key, with their values in the order of output.
    header[canonicalName(name)].push_back(std::move(value));
  }
  // An explicit status wins; without one, a Location makes the answer a redirect.
  if (code == 0) code = location ? 302 : 200;

  auto& h = rec.Header();
  for (auto& [name, values] : header) {
    auto& dst = h[name];
    dst.insert(dst.end(), values.begin(), values.end());
  }
  rec.WriteHeader(code);
  std::string_view body = output.substr(pos);
  if (!body.empty()) rec.Write(body);
  rec.Flush();
  return std::nullopt;
}

void runCGI(const std::string& bin, const cgiRequest& req, const std::string& dir,
            responseRecorder& rec, const cgiOptions& options) {
  // Taken before the start, so starting the program counts against the timeout too.
  const auto deadline = clock::now() + options.timeout;
  childSpec spec;
  spec.path = bin;
  spec.env = cgiEnv(bin, req, currentEnviron());
  spec.dir = dir;
  // The child leads its own process group, which the kill of the negative pid below depends on.
  spec.ownGroup = true;
  auto c = startChild(spec);
  if (!c) {
    recordFailure(rec, c.error().text());
    return;
  }

  std::string out;
  std::string problem;
  bool killed = false;
  char chunk[65536];
  for (;;) {
    int ms = msUntil(deadline);
    // Tested on each pass, so a program that keeps writing is stopped as well as a silent one.
    if (ms == 0) {
      problem = bin + " timed out after " + std::to_string(options.timeout.count()) + " ms";
      break;
    }
    pollfd fd = {c->stdoutFd, POLLIN, 0};
    int r = poll(&fd, 1, ms);
    if (r < 0 && errno != EINTR) {
      problem = "poll: " + base::Error::OS("", "", errno).err();
      break;
    }
    // Either a signal interrupted the wait or the time slice ran out; the next pass checks the
    // deadline.
    if (r <= 0) continue;
    ssize_t n = read(c->stdoutFd, chunk, sizeof chunk);
    // End of output: no process holds the write end any more.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      problem = "read: " + base::Error::OS("", "", errno).err();
      break;
    }
    out.append(chunk, size_t(n));
    // Checked after appending, so exactly maxOutput bytes are still accepted and the buffer can
    // exceed the limit by at most one chunk.
    if (out.size() > options.maxOutput) {
      problem = "output of " + bin + " exceeds " + std::to_string(options.maxOutput) + " bytes";
      break;
    }
  }
  close(c->stdoutFd);
  if (!problem.empty()) {
    // The negative number addresses the whole group, so processes started by the program and still
    // in its group are ended with it.
    kill(-c->pid, SIGKILL);
    killed = true;
  }
  // After a kill there is nothing to wait for. Otherwise the program gets the rest of its time,
  // but at least 100 ms, since it may close its output just before the deadline and still need a
  // moment to exit.
  auto grace = std::chrono::milliseconds(killed ? 0 : std::max(msUntil(deadline), 100));
  auto status = reapChild(c->pid, grace, true);
  // Reported ahead of the exit status, which after the kill would tell about the signal and not
  // about the cause.
  if (!problem.empty()) {
    recordFailure(rec, problem);
    return;
  }
  if (!status) {
    recordFailure(rec, bin + " did not end in time");
    return;
  }
  if (!exitedCleanly(*status)) {
    // Whatever it wrote before failing may be cut short.
    recordFailure(rec, bin + " failed: " + exitText(*status));
    return;
  }
  if (auto err = parseCGIResponse(out, rec)) recordFailure(rec, err->text());
}

}  // namespace quorbel::render
