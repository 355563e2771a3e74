// Request routing by URL path.
//
//   http::Router router;
//   auto& api = router.PathPrefix("/api/v1");
//   api.Handle("/projects/{path:.*?}.mml", mml);     // request.Var("path")
//   api.Handle("/projects", projects);
//   router.Handle("/quorbel/{path:.*}", http::StripPrefix("/quorbel/", files));
//   router.Handle("/", http::RedirectHandler("/quorbel/", 302));
//   server handler: router.AsHandler()
//
// A request goes to the first route, in registration order, whose pattern
// matches its whole (percent-decoded) path, whatever the method. A pattern
// is literal text with variables: {name} matches one path element (no "/"),
// {name:expression} the regular expression (leftmost-first, "." matching
// anything but a line feed, the path read as UTF-8 with each byte of an
// invalid sequence taken as U+FFFD). A path that is not in clean form
// ("//x", "/a/../b", "/./a") is answered 301 with the cleaned path (a
// trailing slash kept) and the query; a path no route matches gets the
// not-found handler (by default the plain answer "404 page not found").
//
// Routes are registered before serving starts; routing itself only reads
// and may run on many threads at once. The router must outlive the server.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::http {

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Adds a route for the pattern (below this router's prefix). An error,
  // and no route, when a variable's expression does not compile or a
  // brace is not closed.
  base::Status Handle(std::string_view pattern, Handler handler);

  // Adds a route for every path that starts with prefix (below this
  // router's prefix).
  void HandlePrefix(std::string_view prefix, Handler handler);

  // A router for the routes below prefix, tried at this position; it
  // matches only when one of its own routes matches. Owned by this router.
  Router& PathPrefix(std::string_view prefix);

  // Replaces the answer for paths that no route matches (top-level router).
  void SetNotFound(Handler handler);

  void ServeHTTP(Request& request, Response& response) const;
  // A handler that calls ServeHTTP of this router.
  Handler AsHandler() const;

  // The route that matches path, vars filled; nullptr when none does.
  // No clean-path check.
  const Handler* Match(std::string_view path, std::map<std::string, std::string>& vars) const;

 private:
  struct Route;
  explicit Router(std::string prefix);
  std::string prefix_;
  std::vector<std::unique_ptr<Route>> routes_;
  Handler not_found_;
};

// The path in clean form as the router checks it: "" becomes "/", a leading
// "/" is added, the path is cleaned lexically, a trailing "/" is kept.
std::string CleanURLPath(std::string_view path);

}  // namespace quorbel::http
