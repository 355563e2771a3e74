/*
 * Keeps a response's status, headers and body in memory. Write and Flush both go through
 * WriteHeader, so wroteHeader settles the status once: after Write("ab"), a later WriteHeader(500)
 * leaves Code at 200. The two free functions read the optional header map without creating it.
 */
#include "render/response_recorder.h"

#include <strings.h>

namespace quorbel::render {

headerMap& responseRecorder::Header() {
  if (!HeaderMap) HeaderMap.emplace();
  return *HeaderMap;
}

void responseRecorder::WriteHeader(int code) {
  if (wroteHeader) return;
  Code = code;
  wroteHeader = true;
}

size_t responseRecorder::Write(std::string_view bytes) {
  if (!wroteHeader) WriteHeader(200);
  Body.append(bytes);
  return bytes.size();
}

void responseRecorder::Flush() {
  if (!wroteHeader) WriteHeader(200);
  Flushed = true;
}

std::string headerValue(const std::optional<headerMap>& h, std::string_view name) {
  if (!h) return "";
  for (const auto& [k, values] : *h) {
    // Equal lengths are needed first, as strncasecmp alone would accept a prefix; a field without
    // values is passed over.
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0 &&
        !values.empty()) {
      return values.front();
    }
  }
  return "";
}

std::string headerText(const std::optional<headerMap>& h) {
  std::string s = "map[";
  if (h) {
    bool first = true;
    for (const auto& [k, values] : *h) {
      if (!first) s += ' ';
      first = false;
      s += k;
      s += ":[";
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += ' ';
        s += values[i];
      }
      s += ']';
    }
  }
  return s + "]";
}

}  // namespace quorbel::render
