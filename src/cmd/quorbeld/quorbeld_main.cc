// quorbeld: the preview web server behind the style editor. It lists and
// stores the projects below the styles directory, builds their styles on
// demand, renders preview images through the Mapnik plug-in or MapServer,
// and tells the editor over a WebSocket when a style was rebuilt.
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/log.h"
#include "cmd/quorbeld/server.h"
#include "http/access_log.h"
#include "http/server.h"
#include "version.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  quorbel::base::Log(message);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorbel;
  quorbeld::Flags flags = quorbeld::parseFlags(argc, argv);
  if (flags.version) {
    std::cout << Version << "\n";
    return 0;
  }

  auto state = quorbeld::makeState(flags, quorbeld::armInterrupt);
  if (!state) fatal(state.error().text());

  auto appDir = quorbeld::findAppDir(argc > 0 ? argv[0] : "");
  if (!appDir) fatal(appDir.error().text());
  http::Router router;
  if (auto err = quorbeld::registerRoutes(router, *state, *appDir)) fatal(err->text());

  base::Log("listening on http://" + flags.listen);
  http::Server server(http::AccessLog(quorbeld::guarded(flags, router.AsHandler())),
                      quorbeld::serverLimits(flags));
  server.OnRefused(http::AccessLogger());
  if (auto err = server.Listen(flags.listen)) fatal(err->text());
  auto err = server.Serve();
  fatal(err ? err->text() : "server stopped");
}
