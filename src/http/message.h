// What a handler sees of one HTTP exchange: the parsed Request and the
// Response it fills, plus the answers every handler shares (the plain error
// answer, the not-found answer, redirects).
//
// The server reads the whole request (body included) before the handler
// runs and sends the whole response after it returns, so a handler is a
// plain function from one to the other and may block as long as it needs:
// every connection has a thread of its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quorbel::http {

class WebSocket;

// Name/value pairs in the order received; one name may occur many times.
class Values {
 public:
  void Add(std::string name, std::string value);

  // The first value under exactly this name; "" when there is none.
  std::string Get(std::string_view name) const;
  // Every value under exactly this name, in order.
  std::vector<std::string> All(std::string_view name) const;
  bool Has(std::string_view name) const;

  // The same lookups with names compared ignoring ASCII letter case
  // ("width", "Width" and "WIDTH" are one name), in the order received.
  std::string GetFold(std::string_view name) const;
  std::vector<std::string> AllFold(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Decodes a form query ("a=1&b=x+y;c=%2F"): pairs split at every "&" and
// ";", empty pairs skipped, each split at its first "=" (none: empty value),
// both sides percent-decoded with "+" read as a blank. The first pair that
// does not decode fails the call with `invalid URL escape "%zz"`.
base::Result<Values> ParseQuery(std::string_view raw);
// The same, but keeps every pair that decodes and answers the first error.
base::Status ParseQueryInto(std::string_view raw, Values& into);

// Percent-decoding of one query component ("+" a blank) or of a path ("+"
// kept), with the same error as ParseQuery.
base::Result<std::string> QueryUnescape(std::string_view s);
base::Result<std::string> PathUnescape(std::string_view s);
// Percent-encoding of a path: "/" and the characters a path may hold stay.
std::string EscapePath(std::string_view path);

// Header fields. Names compare ignoring case; Set and Add store the
// canonical form ("content-type" becomes "Content-Type").
class Headers {
 public:
  // The first value of the field; "" when absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> All(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the field by one.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Whether a list field's value ("keep-alive, Upgrade") holds token, ignoring
// ASCII letter case.
bool HasToken(std::string_view value, std::string_view token);

// "content-TYPE" -> "Content-Type"; names with bytes outside the token set
// are left as they are.
std::string CanonicalHeaderKey(std::string_view name);

struct Request {
  std::string method;     // "GET", "POST", ... as sent
  std::string target;     // the request target exactly as sent ("/a%20b?x=1")
  std::string proto;      // "HTTP/1.1"
  std::string path;       // the target's path, percent-decoded ("/a b")
  std::string raw_query;  // the undecoded text after "?" ("x=1"), "" when none
  Values query;           // raw_query decoded (pairs that fail to decode are left out)
  // The query and, for a POST, PUT or PATCH with the content type
  // application/x-www-form-urlencoded, the body's pairs, which come first.
  Values form;
  Headers headers;
  std::string body;
  std::string remote_addr;  // "127.0.0.1:54321", "[::1]:54321"
  std::string local_addr;   // the server's end of the connection, "127.0.0.1:7070"
  std::string host;         // the Host header
  // Path variables of the route that matched ({name:pattern}).
  std::map<std::string, std::string> vars;

  // The first form value under exactly this name; "" when there is none.
  std::string FormValue(std::string_view name) const { return form.Get(name); }
  // The path variable; "" when the route has none of that name.
  std::string Var(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  // Set by WebSocketRoute only: after the handler returns the server
  // completes the handshake and hands the connection to this.
  std::function<void(WebSocket&)> upgrade;
};

using Handler = std::function<void(Request&, Response&)>;

// The standard reason phrase of a status ("Not Found"); "" when unknown.
std::string_view StatusText(int status);

// The plain error answer: the status, "Content-Type" "text/plain;
// charset=utf-8", "X-Content-Type-Options" "nosniff", and the message
// followed by a line feed. Replaces any body written before.
void PlainError(Response& response, int status, std::string_view message);

// Appends s with the five characters that are special in HTML escaped.
void AppendHTMLEscaped(std::string& out, std::string_view s);

// The plain error answer "404 page not found" with status 404.
void NotFound(Request& request, Response& response);

// Answers a redirect to location with the status (301, 302, 303, 307, 308).
// A location without scheme that does not start with "/" is taken relative
// to the request path's directory and cleaned. For GET and HEAD a short
// HTML body links to the location.
void Redirect(const Request& request, Response& response, std::string_view location, int status);
// A handler that always redirects to location.
Handler RedirectHandler(std::string location, int status);

}  // namespace quorbel::http
