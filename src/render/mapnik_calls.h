// The calls of the Mapnik plug-in's protocol, as both ends of the channel
// write and read them: the server's client (mapnik.h) and the plug-in
// program. The record fields are named on the wire, so both ends must agree
// on every name.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "render/request.h"

namespace quorbel::render {

inline constexpr char kIs3Method[] = "Mapnik.Is3";
inline constexpr char kRegisterFontsMethod[] = "Mapnik.RegisterFonts";
inline constexpr char kRenderMethod[] = "Mapnik.Render";

// The argument of "Mapnik.Render".
struct renderCall {
  std::string Mapfile;  // the style file's path
  Request Req;
};

nlohmann::json renderArgument(const renderCall& call);

// The argument read back; names the first field that is missing or of the
// wrong kind.
base::Result<renderCall> parseRenderArgument(const nlohmann::json& argument);

}  // namespace quorbel::render
