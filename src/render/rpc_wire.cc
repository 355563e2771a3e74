#include "render/rpc_wire.h"

#include "render/base64.h"

namespace quorbel::render {

using nlohmann::json;

base::Result<std::string> callLine(uint64_t id, std::string_view method, const json& argument) {
  try {
    return json{{"id", id}, {"method", method}, {"params", json::array({argument})}}.dump() + "\n";
  } catch (const json::exception&) {
    return base::Error("rpc: argument of " + std::string(method) + " is not valid UTF-8");
  }
}

base::Result<wireCall> parseCall(std::string_view line) {
  json call = json::parse(line, nullptr, false);
  if (call.is_discarded() || !call.is_object())
    return base::Error("rpc: call is not a JSON object");
  wireCall c;
  auto id = call.find("id");
  if (id == call.end() || id->is_null()) return base::Error("rpc: call without id");
  c.id = *id;
  auto method = call.find("method");
  if (method == call.end() || !method->is_string()) {
    return base::Error("rpc: call without method");
  }
  c.method = method->get<std::string>();
  auto params = call.find("params");
  if (params == call.end() || !params->is_array() || params->size() != 1) {
    return base::Error("rpc: call of " + c.method + " wants one argument");
  }
  c.argument = std::move((*params)[0]);
  return c;
}

std::string replyLine(const json& id, const base::Result<json>& outcome) {
  json reply = {{"id", id}, {"result", nullptr}, {"error", nullptr}};
  if (outcome) {
    reply["result"] = *outcome;
  } else {
    reply["error"] = outcome.error().text();
  }
  return reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

base::Result<wireReply> parseReply(std::string_view line) {
  json reply = json::parse(line, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return base::Error("invalid reply");
  auto id = reply.find("id");
  if (id == reply.end() || !id->is_number_unsigned()) return base::Error("reply without id");
  wireReply r;
  r.id = id->get<uint64_t>();
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    std::string text = e->is_string() ? e->get<std::string>() : e->dump();
    if (!text.empty()) r.err = base::Error(std::move(text));
  }
  if (auto res = reply.find("result"); res != reply.end()) r.result = std::move(*res);
  return r;
}

json bytesValue(std::string_view bytes) { return base64Encode(bytes); }

std::optional<std::string> bytesOf(const json& value) {
  if (value.is_null()) return std::string();
  if (!value.is_string()) return std::nullopt;
  return base64Decode(value.get_ref<const std::string&>());
}

}  // namespace quorbel::render
