/*
 * Turns the command line into a running preview server's parts. parseFlags() yields the Flags that
 * the other steps read; makeState() loads the configuration, sets up the build cache and output
 * directory, and connects the renderers; registerRoutes() then binds that state to the URL paths.
 * armInterrupt() is handed to makeState() as a callback, so that SIGINT is handled as soon as the
 * cache knows its directory and before the slow plug-in calls. The signal handler and its clean-up
 * thread share one pipe at file scope. Failures come back as errors for the caller to report,
 * except bad options, which end the process here.
 */
#include "cmd/quorbeld/server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "base/log.h"
#include "base/options.h"
#include "base/path.h"
#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "cmd/quorbeld/changes.h"
#include "cmd/quorbeld/storage.h"
#include "config/config.h"
#include "http/files.h"
#include "http/same_origin.h"
#include "http/websocket.h"
#include "render/mapnik.h"
#include "render/mapserver.h"

namespace quorbel::quorbeld {

namespace {

// Must equal the default of Flags::config: a missing file is forgiven under this name alone. Were
// the two to differ, a start without any configuration file would fail.
const char* const kDefaultConfig = "quorbeld.tml";

// mkdir -p with rwxr-xr-x; an existing directory is fine.
base::Status makeDirs(const std::string& dir) {
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each round makes one more leading part: "/a/b" gives "/a", then "/a/b". Searching from pos +
    // 1 skips a leading slash, and an empty dir makes nothing and succeeds.
    pos = dir.find('/', pos + 1);
    path = dir.substr(0, pos);
    if (path.empty()) continue;
    if (::mkdir(path.c_str(), 0755) != 0) {
      // Saved at once, because the stat() below may overwrite errno.
      int e = errno;
      struct stat st;
      // EEXIST is also reported for a plain file, so the type is checked. stat() follows links, so
      // a link to a directory will do. Anything else in the way is reported as ENOTDIR.
      if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return base::Error::OS("mkdir", path, e == EEXIST ? ENOTDIR : e);
    }
  }
  return std::nullopt;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Read end, then write end. It lives at file scope because a signal handler receives nothing but
// the signal number.
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
  // Only async-signal-safe work here: wake the interrupt task.
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(interruptPipe[1], &b, 1);
}

// A count of bytes in decimal digits, 1 or more.
base::Result<std::uint64_t> parseByteCount(const std::string& text) {
  // Nineteen digits are at most 9999999999999999999, which is below 2^64, so stoull() cannot
  // overflow. The digit check also keeps out signs and spaces, which stoull() would accept.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return base::Error("not a number of bytes");
  std::uint64_t n = std::stoull(text);
  if (n == 0) return base::Error("must be at least 1");
  return n;
}

}  // namespace

Flags parseFlags(int argc, const char* const* argv) {
  Flags f;
  base::Options o(argc > 0 ? argv[0] : "quorbeld");
  o.String("listen", &f.listen, "listen address");
  o.String("config", &f.config, "config");
  o.String("builder", &f.builder, "builder type {mapnik,mapserver}");
  o.Bool("version", &f.version, "print version and exit");
  // Taken as text so that parseByteCount() can check it. The default makes the same trip: 8 << 20
  // becomes "8388608" and back.
  std::string maxBody = std::to_string(f.maxBody);
  o.String("max-body", &maxBody, "longest request body in bytes");
  o.List("allow-host", &f.allowHosts, "another name:port that requests may address the server by");
  auto outcome = o.Parse(argc, argv);
  std::string error = o.error();
  // Three outcomes are told apart: kOk returns unless the byte count is bad, kError prints the
  // error and the usage text, and the remaining one, -h, prints the usage text alone.
  if (outcome == base::Options::Outcome::kOk) {
    auto n = parseByteCount(maxBody);
    if (n) {
      f.maxBody = *n;
      return f;
    }
    outcome = base::Options::Outcome::kError;
    error = "invalid value \"" + maxBody + "\" for flag -max-body: " + n.error().text();
  }
  if (outcome == base::Options::Outcome::kError) std::cerr << error << "\n";
  std::cerr << o.Usage();
  std::exit(2);
}

base::Result<std::shared_ptr<maps::quorbeld>> makeState(
    const Flags& flags, const std::function<void(std::shared_ptr<builder::Cache>)>& armed,
    const PluginLimits& pluginLimits) {
  auto [conf, err] = config::Load(flags.config);
  if (err) {
    // Only a file that does not exist is forgiven. A default file that is there but cannot be read
    // or parsed still ends the start, as does a missing file of another name.
    const bool defaultMissing = flags.config == kDefaultConfig &&
                                err->kind() == base::ErrorKind::kOS && err->errnum() == ENOENT;
    if (!defaultMissing) return *err;
  }

  auto state = std::make_shared<maps::quorbeld>();
  state->config = conf;
  state->builderCache = std::make_shared<builder::Cache>([c = conf] { return c.Locator(); });
  // Zero or a negative number leaves the cache's own limit in force; it also must not reach the
  // cast to size_t, where -1 would become a huge limit.
  if (conf.MaxLayerRules > 0) {
    state->builderCache->SetMaxLayerRules(static_cast<size_t>(conf.MaxLayerRules));
  }
  if (!conf.OutDir.empty()) {
    if (auto e = makeDirs(conf.OutDir)) return base::Error("unable to create outdir: " + e->text());
    state->builderCache->SetDestination(conf.OutDir);
  }
  // After SetDestination(), so that a clean-up knows the directory, and before the plug-in calls,
  // so that an interrupt works while they wait. An empty function is allowed; the server tests
  // pass nullptr.
  if (armed) armed(state->builderCache);

  // The Mapnik 2 writer stays in place unless the plug-in answers Is3 with true in time.
  state->mapnikMaker = &builder::mapnik::Maker2;
  auto mapnik = render::NewMapnik();
  if (!mapnik) {
    base::Log("Mapnik plugin: " + mapnik.error().text());
  } else {
    base::Log("Mapnik plugin available");
    // A plug-in that never answers must not keep the server from serving:
    // the start-up calls share one time limit, and those that find it spent
    // are not made (Is3 then counts as false).
    const auto& client = (*mapnik)->client();
    const auto deadline = std::chrono::steady_clock::now() + pluginLimits.startup;
    auto timeLeft = [&] {
      // The cast drops fractions, so less than one millisecond left counts as spent. With a limit
      // of 10 s and a first call of 4 s, the next call may take 6 s; if it does, no further call
      // is made.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      client->SetCallTimeout(left);
      return true;
    };
    bool inTime = true;
    for (const auto& dir : conf.Mapnik.FontDirs) {
      if (!(inTime = timeLeft())) break;
      (*mapnik)->RegisterFonts(dir);
    }
    if (inTime && (inTime = timeLeft())) {
      auto is3 = (*mapnik)->Is3();
      if (is3 && *is3) state->mapnikMaker = &builder::mapnik::Maker3;
    }
    // inTime covers calls that were skipped; the clock covers a last call that used up the time
    // itself.
    if (!inTime || std::chrono::steady_clock::now() >= deadline) {
      base::Log("Mapnik plugin: no answer at start-up within " +
                std::to_string(pluginLimits.startup.count()) + " ms");
    }
    // Without this, rendering would keep whatever small remainder the last start-up call was
    // given.
    client->SetCallTimeout(pluginLimits.call);
    state->mapnikRenderer = *mapnik;
  }

  auto mapserver = render::NewMapServer();
  if (!mapserver) {
    base::Log("MapServer plugin: " + mapserver.error().text());
  } else {
    base::Log("MapServer plugin available");
    state->mapserverRenderer = *mapserver;
  }

  // The three names mean the same here: the plug-in's answer, not the digit, selects the dialect.
  if (flags.builder == "mapnik" || flags.builder == "mapnik2" || flags.builder == "mapnik3") {
    state->defaultMaker = state->mapnikMaker;
  } else if (flags.builder == "mapserver") {
    state->defaultMaker = &builder::mapserver::Maker;
  } else {
    return base::Error("unknown -builder " + flags.builder);
  }
  return state;
}

http::Limits serverLimits(const Flags& flags) {
  http::Limits limits;
  limits.body_bytes = flags.maxBody;
  return limits;
}

http::Handler guarded(const Flags& flags, http::Handler routes) {
  // The guard wraps the routes, so a request it refuses reaches no handler.
  return http::SameOrigin(http::ListenHostNames(flags.listen, flags.allowHosts), std::move(routes));
}

base::Result<std::string> findAppDir(const std::string& argv0) {
  // A directory beside the program wins over one in the working directory.
  std::string beside = base::Join({base::Dir(argv0), "app"});
  if (exists(beside)) return beside;
  auto wd = base::Abs(".");
  if (!wd) return wd.error();
  std::string here = base::Join({*wd, "app"});
  if (exists(here)) return here;
  return base::Error("quorbel ./app dir not found");
}

base::Status registerRoutes(http::Router& router, std::shared_ptr<const maps::quorbeld> state,
                            const std::string& appDir) {
  // The handlers below hold the state by shared pointer, so it lives as long as they do. The first
  // failed registration ends the function, leaving the earlier routes in place.
  http::Router& api = router.PathPrefix("/api/v1");
  if (auto err = api.Handle(
          "/map", [state](http::Request& q, http::Response& r) { state->render(r, q); })) {
    return err;
  }
  if (auto err =
          api.Handle("/projects/{path:.*?}.mml", [state](http::Request& q, http::Response& r) {
            serveProjectFile(state->config.StylesDir, ".mml", q, r);
          })) {
    return err;
  }
  if (auto err =
          api.Handle("/projects/{path:.*?}.qbp", [state](http::Request& q, http::Response& r) {
            serveProjectFile(state->config.StylesDir, ".qbp", q, r);
          })) {
    return err;
  }
  if (auto err = api.Handle("/projects", [state](http::Request& q, http::Response& r) {
        serveProjects(state->config.StylesDir, q, r);
      })) {
    return err;
  }
  if (auto err = api.Handle("/changes", http::WebSocketRoute([state](http::WebSocket& ws) {
                              changes(*state, ws);
                            }))) {
    return err;
  }
  if (auto err = router.Handle("/quorbel/{path:.*}", http::StaticFiles("/quorbel/", appDir))) {
    return err;
  }
  return router.Handle("/", http::RedirectHandler("/quorbel/", 302));
}

void armInterrupt(std::shared_ptr<builder::Cache> cache) {
  // The pipe must exist before the handler is installed, or an early signal would write to
  // descriptor -1. If it cannot be made, SIGINT keeps its former action and the server runs on.
  if (::pipe(interruptPipe) != 0) {
    base::Log("interrupt: " + base::Error::OS("pipe", "", errno).err());
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  std::thread([cache] {
    char b;
    // Only an interrupted read is repeated. The thread owns a reference to the cache, so the cache
    // is still there when the byte arrives.
    while (::read(interruptPipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    cache->ClearAll();
    std::fflush(stdout);
    // Handlers may still be running; end without running destructors
    // under them.
    std::_Exit(1);
  }).detach();
}

}  // namespace quorbel::quorbeld
