// Placeholder bodies until the layer's pieces land.
#include "http/http.h"

namespace quorbel::http {

// Appends without looking for the name, so repeated names and their order are kept.
void Values::Add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }
std::string Values::Get(std::string_view) const { return ""; }
std::vector<std::string> Values::All(std::string_view) const { return {}; }
bool Values::Has(std::string_view) const { return false; }
std::string Values::GetFold(std::string_view) const { return ""; }
std::vector<std::string> Values::AllFold(std::string_view) const { return {}; }
base::Result<Values> ParseQuery(std::string_view) { return Values(); }
// An empty status means success; the given values are left as they were.
base::Status ParseQueryInto(std::string_view, Values&) { return std::nullopt; }
base::Result<std::string> QueryUnescape(std::string_view s) { return std::string(s); }
base::Result<std::string> PathUnescape(std::string_view s) { return std::string(s); }
std::string EscapePath(std::string_view p) { return std::string(p); }
std::string Headers::Get(std::string_view) const { return ""; }
std::vector<std::string> Headers::All(std::string_view) const { return {}; }
bool Headers::Has(std::string_view) const { return false; }
void Headers::Set(std::string_view n, std::string v) { fields_.emplace_back(std::string(n), std::move(v)); }
void Headers::Add(std::string_view n, std::string v) { fields_.emplace_back(std::string(n), std::move(v)); }
void Headers::Del(std::string_view) {}
std::string CanonicalHeaderKey(std::string_view n) { return std::string(n); }
std::string Request::Var(std::string_view) const { return ""; }
std::string_view StatusText(int) { return ""; }
// Adds the newline itself, so callers pass the text without one: NotFound's message becomes "404
// page not found\n". Headers are not touched.
void PlainError(Response& r, int status, std::string_view m) { r.status = status; r.body = std::string(m) + "\n"; }
void NotFound(Request&, Response& r) { PlainError(r, 404, "404 page not found"); }
void Redirect(const Request&, Response& r, std::string_view l, int s) { r.status = s; r.headers.Set("Location", std::string(l)); }
// Captures the location and status by value, because the handler outlives this call and its
// arguments.
Handler RedirectHandler(std::string l, int s) { return [l, s](Request& q, Response& r) { Redirect(q, r, l, s); }; }

struct Router::Route {};
Router::Router() = default;
Router::Router(std::string prefix) : prefix_(std::move(prefix)) {}
Router::~Router() = default;
base::Status Router::Handle(std::string_view, Handler) { return std::nullopt; }
void Router::HandlePrefix(std::string_view, Handler) {}
// Returns this same router, so a route added through the result is added here and the prefix has
// no effect.
Router& Router::PathPrefix(std::string_view) { return *this; }
void Router::SetNotFound(Handler h) { not_found_ = std::move(h); }
void Router::ServeHTTP(Request& q, Response& r) const { NotFound(q, r); }
// The handler holds a plain pointer to this router, which must outlive it and stay at the same
// address.
Handler Router::AsHandler() const { return [this](Request& q, Response& r) { ServeHTTP(q, r); }; }
// Null means that no route matched; the variables map is left alone.
const Handler* Router::Match(std::string_view, std::map<std::string, std::string>&) const { return nullptr; }
std::string CleanURLPath(std::string_view p) { return std::string(p); }

Handler FileServer(std::string) { return NotFound; }
Handler StripPrefix(std::string, Handler next) { return next; }
Handler StaticFiles(std::string, std::string) { return NotFound; }
// NotFound takes a mutable request but never uses it, so casting the const away changes nothing in
// q.
void ServeFile(const Request& q, Response& r, const std::string&) { NotFound(const_cast<Request&>(q), r); }
std::string ContentTypeBySuffix(std::string_view) { return ""; }
std::string DetectContentType(std::string_view) { return "application/octet-stream"; }

Handler AccessLog(Handler next, LogSink) { return next; }
std::string AccessLogLine(const Request&, const Response&, std::time_t) { return ""; }

// Defined ahead of the constructor and destructor because unique_ptr needs the complete type to
// delete it.
struct WebSocket::Impl { Request request; };
WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;
// The reference points into impl_, so it is valid only as long as the socket object, and impl_
// must not be null.
const Request& WebSocket::request() const { return impl_->request; }
// Returns a success holding an empty optional, which callers must tell apart from both an error
// and an empty message.
base::Result<std::optional<std::string>> WebSocket::ReadMessage(std::size_t) { return std::optional<std::string>(); }
base::Status WebSocket::WriteText(std::string_view) { return base::Error("not connected"); }
void WebSocket::Close() {}
// The returned handler only stores a copy of h in the response; h itself is not called during the
// request's handling here.
Handler WebSocketRoute(WebSocketHandler h) { return [h](Request&, Response& r) { r.upgrade = h; }; }

// make_shared in the constructor needs this type complete, so it comes first.
struct Server::State {};
Server::Server(Handler) : state_(std::make_shared<State>()) {}
Server::~Server() = default;
// Returns an error for every address, so a caller that checks the status never goes on to Serve.
base::Status Server::Listen(std::string_view) { return base::Error("not built yet"); }
std::string Server::Address() const { return ""; }
int Server::Port() const { return 0; }
base::Status Server::Serve() { return base::Error("not built yet"); }
void Server::Start() {}
void Server::Stop() {}
base::Status ListenAndServe(std::string_view, Handler) { return base::Error("not built yet"); }

}  // namespace quorbel::http
