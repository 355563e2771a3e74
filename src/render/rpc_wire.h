// The line form of the RPC channel, shared by its two ends: the server's
// client (rpc_client) and the Mapnik plug-in program.
//
// JSON-RPC 1.0, one JSON object per line:
//   call:  {"id":7,"method":"Mapnik.Render","params":[ARGUMENT]}
//   reply: {"id":7,"result":VALUE,"error":null}   or   "error":"TEXT"
// Byte lists travel as base64 texts.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorbel::render {

struct wireCall {
  nlohmann::json id;  // echoed unchanged in the reply, whatever its kind
  std::string method;
  nlohmann::json argument;
};

struct wireReply {
  uint64_t id = 0;
  std::optional<base::Error> err;  // the reply's error text, when not empty
  nlohmann::json result;
};

// The call's line, line feed included. Fails when the argument carries text
// that is not UTF-8, which a JSON text cannot hold.
base::Result<std::string> callLine(uint64_t id, std::string_view method,
                                   const nlohmann::json& argument);

// A call line read back; the error says what is wrong with it.
base::Result<wireCall> parseCall(std::string_view line);

// The reply line to a call, line feed included: the outcome's value, or its
// error's text. Text that is not UTF-8 is sent with replacement characters
// rather than not at all, so every call gets its reply.
std::string replyLine(const nlohmann::json& id, const base::Result<nlohmann::json>& outcome);

// A reply line read back: "invalid reply" or "reply without id" when it is
// none.
base::Result<wireReply> parseReply(std::string_view line);

// A byte list as the channel carries it.
nlohmann::json bytesValue(std::string_view bytes);

// The bytes of a byte-list value (null is the empty list); nullopt for
// anything else.
std::optional<std::string> bytesOf(const nlohmann::json& value);

}  // namespace quorbel::render
