#include "render/mapnik_calls.h"

namespace quorbel::render {

using nlohmann::json;

json renderArgument(const renderCall& call) {
  const Request& req = call.Req;
  return {
      {"Mapfile", call.Mapfile},
      {"Req",
       {
           {"Width", req.Width},
           {"Height", req.Height},
           {"BBOX", req.BBOX},
           {"EPSGCode", req.EPSGCode},
           {"Format", req.Format},
       }},
  };
}

namespace {

base::Error badField(const char* name, const char* want) {
  return base::Error(std::string("Mapnik.Render: field ") + name + " is not " + want);
}

}  // namespace

base::Result<renderCall> parseRenderArgument(const json& argument) {
  if (!argument.is_object()) return base::Error("Mapnik.Render: argument is not a record");
  renderCall c;
  auto file = argument.find("Mapfile");
  if (file == argument.end() || !file->is_string()) return badField("Mapfile", "a text");
  c.Mapfile = file->get<std::string>();
  auto req = argument.find("Req");
  if (req == argument.end() || !req->is_object()) return badField("Req", "a record");
  auto integer = [&](const char* name, int64_t& into) {
    auto v = req->find(name);
    if (v == req->end() || !v->is_number_integer()) return false;
    into = v->get<int64_t>();
    return true;
  };
  if (!integer("Width", c.Req.Width)) return badField("Width", "an integer");
  if (!integer("Height", c.Req.Height)) return badField("Height", "an integer");
  if (!integer("EPSGCode", c.Req.EPSGCode)) return badField("EPSGCode", "an integer");
  auto box = req->find("BBOX");
  if (box == req->end() || !box->is_array() || box->size() != 4) {
    return badField("BBOX", "four numbers");
  }
  for (size_t i = 0; i < 4; ++i) {
    if (!(*box)[i].is_number()) return badField("BBOX", "four numbers");
    c.Req.BBOX[i] = (*box)[i].get<double>();
  }
  auto format = req->find("Format");
  if (format == req->end() || !format->is_string()) return badField("Format", "a text");
  c.Req.Format = format->get<std::string>();
  return c;
}

}  // namespace quorbel::render
