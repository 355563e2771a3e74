#include "cmd/quorbel-mapnik/service.h"

#include <dirent.h>

#include <cerrno>
#include <mapnik/font_engine_freetype.hpp>
#include <mapnik/map.hpp>
#include <mutex>

#include "cmd/quorbel-mapnik/draw.h"
#include "render/mapnik_calls.h"

namespace quorbel::cmd::mapnikplugin {

using nlohmann::json;

namespace {

// Mapnik does not say whether its loader may run on several threads at once
// (it registers datasources and fonts in process-wide tables on the way), so
// loads take turns; renders of loaded maps do not wait for them.
std::mutex loadTurn;

base::Result<MapPtr> loadInTurn(const std::string& path) {
  std::lock_guard<std::mutex> lock(loadTurn);
  return LoadMap(path);
}

}  // namespace

Service::Service(size_t cachedMaps) : cache_(loadInTurn, cachedMaps) {}

base::Result<json> Service::Handle(const render::wireCall& call) {
  if (call.method == render::kIs3Method) return json(true);
  if (call.method == render::kRegisterFontsMethod) return registerFonts(call.argument);
  if (call.method == render::kRenderMethod) return render(call.argument);
  return base::Error("rpc: can't find method " + call.method);
}

base::Result<json> Service::registerFonts(const json& argument) {
  if (!argument.is_string()) return base::Error("Mapnik.RegisterFonts: argument is not a text");
  const std::string& dir = argument.get_ref<const std::string&>();
  // Mapnik passes over a directory it cannot read without a word.
  DIR* d = opendir(dir.c_str());
  if (!d) return base::Error::OS("open", dir, errno);
  closedir(d);
  std::unique_lock<std::shared_mutex> lock(fonts_);
  mapnik::freetype_engine::register_fonts(dir, true);
  return json(nullptr);
}

base::Result<json> Service::render(const json& argument) {
  auto call = render::parseRenderArgument(argument);
  if (!call) return call.error();
  if (auto err = CheckRequest(call->Req)) return *err;
  std::shared_lock<std::shared_mutex> lock(fonts_);
  auto m = cache_.Get(call->Mapfile);
  if (!m) return m.error();
  auto image = DrawImage(**m, call->Req);
  if (!image) return image.error();
  return render::bytesValue(*image);
}

}  // namespace quorbel::cmd::mapnikplugin
