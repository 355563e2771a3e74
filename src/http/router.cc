/*
 * Turns route patterns into anchored regular expressions and sends each request to the first route
 * that accepts its path. Handle, HandlePrefix and PathPrefix append to routes_, so registration
 * order is the order of trial; ServeHTTP first redirects a path that is not clean, then lets Match
 * walk the list and descend into sub-routers. Expressions run on valid UTF-8 text, and captured
 * positions are mapped back to the path, so handlers receive the original bytes.
 */
#include "http/router.h"

#include <re2/re2.h>

#include <optional>

#include "base/path.h"
#include "base/utf8.h"

namespace quorbel::http {

namespace {

// The path as the expressions read it: every byte of an invalid UTF-8
// sequence replaced by U+FFFD; offsets[k] is the byte of path that byte k of
// the text stands for (offsets[size] is path.size()).
struct Subject {
  std::string text;
  std::vector<size_t> offsets;
};

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    // A real U+FFFD in the path decodes to the same rune as a failure; its three bytes tell it
    // from a broken sequence.
    if (d.rune == base::kRuneError && !(d.size == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
    i += d.size;
  }
  return true;
}

Subject make_subject(std::string_view path) {
  Subject s;
  for (size_t i = 0; i < path.size();) {
    base::Decoded d = base::DecodeRune(path, i);
    if (d.rune == base::kRuneError && !(d.size == 3 && path.substr(i, 3) == "\xEF\xBF\xBD")) {
      base::AppendRune(s.text, base::kRuneError);
    } else {
      s.text.append(path.substr(i, d.size));
    }
    // Fills only the bytes just added: for "\xff\xfeA" text has seven bytes and offsets becomes
    // 0,0,0,1,1,1,2, with the final 3 added after the loop.
    s.offsets.resize(s.text.size(), i);
    i += d.size;
  }
  s.offsets.push_back(path.size());
  return s;
}

}  // namespace

struct Router::Route {
  enum Kind { kPattern, kPrefix, kSub } kind = kPattern;
  std::unique_ptr<RE2> re;
  std::vector<std::optional<std::string>> names;  // by group number: the variable's name
  std::string prefix;                             // kPrefix and kSub: the full literal prefix
  Handler handler;
  std::unique_ptr<Router> sub;
};

Router::Router() = default;
Router::Router(std::string prefix) : prefix_(std::move(prefix)) {}
Router::~Router() = default;

base::Status Router::Handle(std::string_view pattern, Handler handler) {
  std::string full = prefix_ + std::string(pattern);
  std::string expr = "^";
  std::vector<std::string> names;
  size_t i = 0;
  while (i < full.size()) {
    size_t open = full.find('{', i);
    size_t close_only = full.find('}', i);
    // npos is the largest size_t, so this one test catches a "}" that comes before any "{" and
    // lets text without braces pass.
    if (close_only < open) return base::Error("unbalanced braces in route " + full);
    if (open == std::string::npos) {
      expr += RE2::QuoteMeta(full.substr(i));
      break;
    }
    expr += RE2::QuoteMeta(full.substr(i, open - i));
    // Braces nest inside a variable's expression ("{n:[0-9]{2}}").
    int depth = 0;
    size_t end = open;
    for (; end < full.size(); end++) {
      if (full[end] == '{') depth++;
      if (full[end] == '}' && --depth == 0) break;
    }
    if (end >= full.size()) return base::Error("unbalanced braces in route " + full);
    std::string var = full.substr(open + 1, end - open - 1);
    std::string name = var, sub = "[^/]+";
    // Only the first colon divides, so the expression may hold more: "rest:(?:a|b)+" gives the
    // name "rest" and the expression "(?:a|b)+".
    if (size_t colon = var.find(':'); colon != std::string::npos) {
      name = var.substr(0, colon);
      sub = var.substr(colon + 1);
    }
    // Variables become groups v0, v1 and so on, so a route's variable name need not be a valid
    // group name and may occur twice.
    expr += "(?P<v" + std::to_string(names.size()) + ">" + sub + ")";
    names.push_back(name);
    i = end + 1;
  }
  expr += "$";
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(expr, options);
  if (!re->ok()) return base::Error("route " + full + ": " + re->error());
  auto route = std::make_unique<Route>();
  route->kind = Route::kPattern;
  // Group numbers of the variables: the expression may hold groups of its own.
  std::vector<std::optional<std::string>> by_group(re->NumberOfCapturingGroups() + 1);
  // For "/groups/{g:(x)(y)?}/{h}" v0 is group 1 and v1 group 4, so by_group holds g at 1, h at 4
  // and nothing at 0, 2 and 3.
  for (const auto& [group, index] : re->NamedCapturingGroups()) {
    if (group.size() < 2 || group[0] != 'v') continue;
    size_t n = std::stoul(group.substr(1));
    if (n < names.size()) by_group[index] = names[n];
  }
  route->names = std::move(by_group);
  route->re = std::move(re);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
  return std::nullopt;
}

void Router::HandlePrefix(std::string_view prefix, Handler handler) {
  auto route = std::make_unique<Route>();
  route->kind = Route::kPrefix;
  route->prefix = prefix_ + std::string(prefix);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

Router& Router::PathPrefix(std::string_view prefix) {
  auto route = std::make_unique<Route>();
  route->kind = Route::kSub;
  route->prefix = prefix_ + std::string(prefix);
  // The sub-router carries the full prefix, so its routes are matched against the whole path, not
  // the remainder. make_unique cannot reach the private constructor.
  route->sub.reset(new Router(route->prefix));
  Router& sub = *route->sub;
  routes_.push_back(std::move(route));
  return sub;
}

void Router::SetNotFound(Handler handler) { not_found_ = std::move(handler); }

const Handler* Router::Match(std::string_view path,
                             std::map<std::string, std::string>& vars) const {
  std::optional<Subject> subject;
  for (const auto& route : routes_) {
    switch (route->kind) {
      case Route::kPrefix:
        if (path.starts_with(route->prefix)) {
          vars.clear();
          return &route->handler;
        }
        break;
      case Route::kSub:
        if (path.starts_with(route->prefix)) {
          if (const Handler* h = route->sub->Match(path, vars)) return h;
        }
        break;
      case Route::kPattern: {
        // Built once, at the first pattern route reached. Empty offsets mean that text and path
        // agree byte for byte.
        if (!subject) {
          if (valid_utf8(path)) {
            subject.emplace();
            subject->text = std::string(path);
          } else {
            subject = make_subject(path);
          }
        }
        const std::string& text = subject->text;
        int n = route->re->NumberOfCapturingGroups() + 1;
        std::vector<re2::StringPiece> groups(n);
        if (!route->re->Match(text, 0, text.size(), RE2::ANCHOR_BOTH, groups.data(), n)) break;
        vars.clear();
        for (int g = 1; g < n; g++) {
          const std::optional<std::string>& name = route->names[g];
          if (!name) continue;
          std::string value;
          if (groups[g].data() != nullptr) {
            size_t b = groups[g].data() - text.data();
            size_t e = b + groups[g].size();
            if (subject->offsets.empty()) {
              value = std::string(path.substr(b, e - b));
            } else {
              // In "/api/v1/projects/\xff\xfe.mml" the group spans text bytes 17 to 23, which map
              // to path bytes 17 to 19: the two original bytes.
              b = subject->offsets[b];
              e = subject->offsets[e];
              value = std::string(path.substr(b, e - b));
            }
          }
          vars[*name] = std::move(value);
        }
        return &route->handler;
      }
    }
  }
  return nullptr;
}

std::string CleanURLPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string p(path);
  if (p[0] != '/') p.insert(p.begin(), '/');
  std::string clean = base::Clean(p);
  // Cleaning drops a trailing slash: "/a/b/../" becomes "/a" and then "/a/". The root is left out,
  // or "/a/../" would end as "//".
  if (p.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

void Router::ServeHTTP(Request& request, Response& response) const {
  if (request.method != "CONNECT") {
    std::string clean = CleanURLPath(request.path);
    if (clean != request.path) {
      // path is decoded and must be escaped again ("/c d" gives "/c%20d"); raw_query was never
      // decoded and goes out as it came.
      std::string location = EscapePath(clean);
      if (!request.raw_query.empty()) location += "?" + request.raw_query;
      response.status = 301;
      response.headers.Set("Location", location);
      response.body.clear();
      return;
    }
  }
  std::map<std::string, std::string> vars;
  if (const Handler* h = Match(request.path, vars)) {
    request.vars = std::move(vars);
    (*h)(request, response);
    return;
  }
  if (not_found_) {
    not_found_(request, response);
  } else {
    NotFound(request, response);
  }
}

Handler Router::AsHandler() const {
  return [this](Request& request, Response& response) { ServeHTTP(request, response); };
}

}  // namespace quorbel::http
