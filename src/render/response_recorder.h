// The in-memory HTTP response that a CGI run writes into.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::render {

// Header field name to its values.
using headerMap = std::map<std::string, std::vector<std::string>>;

struct responseRecorder {
  int Code = 0;                        // 0 until a status is written
  std::optional<headerMap> HeaderMap;  // made on first use
  std::string Body;
  bool Flushed = false;
  bool wroteHeader = false;

  // The header map, made empty on first use.
  headerMap& Header();
  // The first status written wins.
  void WriteHeader(int code);
  // Writes status 200 first when none was written, then appends; answers
  // the full count.
  size_t Write(std::string_view bytes);
  // Writes status 200 when none was written.
  void Flush();
};

// The first value of the field whose name equals name regardless of letter
// case; empty when there is none.
std::string headerValue(const std::optional<headerMap>& h, std::string_view name);

// The default text form of a map of lists, for error texts:
// "map[Content-Type:[text/plain] X-A:[1 2]]"; "map[]" when absent or empty.
std::string headerText(const std::optional<headerMap>& h);

}  // namespace quorbel::render
