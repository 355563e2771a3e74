/*
 * Passes Mapnik calls on to a plug-in process over RPC and locates that program. NewMapnik
 * searches PATH and then the directory of the running program, and startMapnik starts what was
 * found and wraps the client in a shared Mapnik. The methods each send one call and return its
 * error if it fails; without a client they fail at once.
 */
#include "render/mapnik.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/path.h"
#include "render/exec_lookup.h"
#include "render/mapnik_calls.h"
#include "render/rpc_wire.h"

namespace quorbel::render {

namespace {

#ifdef _WIN32
constexpr char kExeSuffix[] = ".exe";
#else
constexpr char kExeSuffix[] = "";
#endif

base::Error notInitialized() { return base::Error("mapnik plugin not initialized"); }

}  // namespace

const std::string mapnikPluginName = std::string("quorbel-mapnik") + kExeSuffix;

base::Result<bool> Mapnik::Is3() const {
  if (!client_) return notInitialized();
  auto reply = client_->Call(kIs3Method, false);
  if (!reply) return reply.error();
  if (!reply->is_boolean()) {
    return base::Error("rpc: reply to Mapnik.Is3 is not a boolean: " + reply->dump());
  }
  return reply->get<bool>();
}

base::Status Mapnik::RegisterFonts(const std::string& directory) const {
  if (!client_) return notInitialized();
  auto reply = client_->Call(kRegisterFontsMethod, directory);
  if (!reply) return reply.error();
  // An empty status means success; the content of the reply is not looked at.
  return std::nullopt;
}

base::Result<std::string> Mapnik::Render(const std::string& styleFile, const Request& req) const {
  if (!client_) return notInitialized();
  auto reply = client_->Call(kRenderMethod, renderArgument({styleFile, req}));
  if (!reply) return reply.error();
  auto bytes = bytesOf(*reply);
  if (!bytes) return base::Error("rpc: reply to Mapnik.Render is not a byte list");
  return std::move(*bytes);
}

// The arguments in this file are separated by NUL bytes, so the first piece is argv[0]. If it
// cannot be read the result is empty, and findMapnikPlugin then searches dirs only.
std::string programArg0() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  std::getline(in, arg, '\0');
  return arg;
}

base::Result<std::string> findMapnikPlugin(std::string_view dirs, std::string_view argv0) {
  auto found = lookPathIn(mapnikPluginName, dirs);
  if (found || argv0.empty()) return found;
  // For "/opt/q/server" this gives "/opt/q/" plus the plug-in's name.
  std::string beside = base::Join({base::Dir(argv0), mapnikPluginName});
  if (auto abs = base::Abs(beside)) beside = *abs;
  struct stat st;
  if (stat(beside.c_str(), &st) == 0) return beside;
  // Still holds the error of the path search, which names the program that was looked for.
  return found;
}

base::Result<std::shared_ptr<Mapnik>> startMapnik(const std::string& path) {
  auto client = rpcClient::Start(path);
  if (!client) return client.error();
  return std::make_shared<Mapnik>(std::move(*client));
}

base::Result<std::shared_ptr<Mapnik>> NewMapnik() {
  const char* dirs = std::getenv("PATH");
  auto path = findMapnikPlugin(dirs ? dirs : "", programArg0());
  if (!path) return path.error();
  return startMapnik(*path);
}

}  // namespace quorbel::render
