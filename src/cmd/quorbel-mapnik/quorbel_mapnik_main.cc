// quorbel-mapnik: the Mapnik render plug-in of quorbeld. It answers the
// server's calls on its standard input and output until its input ends.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "cmd/quorbel-mapnik/reply_channel.h"
#include "cmd/quorbel-mapnik/serve.h"
#include "cmd/quorbel-mapnik/service.h"
#include "cmd/quorbel-mapnik/setup.h"

using namespace quorbel::cmd::mapnikplugin;

int main() {
  AllowProjInitFiles();
  auto channel = TakeStandardOutput();
  if (!channel) {
    quorbel::base::Log("quorbel-mapnik: " + channel.error().text());
    return 1;
  }
  // A server that has gone shows as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  if (auto err = RegisterMapnikDefaults(MAPNIK_INPUT_PLUGINS, MAPNIK_FONTS)) {
    quorbel::base::Log("quorbel-mapnik: " + err->text());
  }
  Service service;
  ReplyChannel out(*channel);
  ServeOptions options;
  options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  auto err = Serve(
      0, out, [&](const quorbel::render::wireCall& c) { return service.Handle(c); }, options);
  if (err) {
    quorbel::base::Log("quorbel-mapnik: " + err->text());
    return 1;
  }
  return 0;
}
