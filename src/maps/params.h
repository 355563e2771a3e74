// The parameters of a preview image request: image size, bounding box and
// output format from the URL query, names matched regardless of case.
//
//   auto req = maps::ParseMapRequest(httpRequest);
//   if (!req) answer(500, maps::ErrorText(req.error()));
//   req->Width, req->BBOX.MinX, req->Format ("png256", "png32", "jpeg")
//
// Nothing here touches files, renderers or the build cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/message.h"

namespace quorbel::maps {

// Parameter name (upper case) to its values in the order received.
using QueryMap = std::map<std::string, std::vector<std::string>>;

struct BBOX {
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool operator==(const BBOX&) const = default;
};

struct MissingParamError {
  std::string Param;
  // "Missing parameter 'WIDTH'"
  std::string Error() const;
  bool operator==(const MissingParamError&) const = default;
};

struct InvalidParamError {
  std::string Param;
  std::string Value;
  // "Invalid parameter 'WIDTH=0'"
  std::string Error() const;
  bool operator==(const InvalidParamError&) const = default;
};

// A malformed percent escape in the query: "invalid URL escape \"%zz\"".
struct EscapeError {
  std::string Escape;
  std::string Error() const;
  bool operator==(const EscapeError&) const = default;
};

using ParamError = std::variant<MissingParamError, InvalidParamError, EscapeError>;

// The whole message of any of the three.
std::string ErrorText(const ParamError& err);

// A value or the parameter error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}                      // NOLINT: implicit by design
  Result(MissingParamError e) : v_(ParamError(std::move(e))) {}  // NOLINT
  Result(InvalidParamError e) : v_(ParamError(std::move(e))) {}  // NOLINT
  Result(EscapeError e) : v_(ParamError(std::move(e))) {}        // NOLINT
  Result(ParamError e) : v_(std::move(e)) {}                     // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const ParamError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ParamError> v_;
};

struct Request {
  // The incoming request; not owned. Null when parsed from a bare query.
  const http::Request* HTTP = nullptr;
  maps::QueryMap Query;
  int64_t Width = 0;
  int64_t Height = 0;
  maps::BBOX BBOX;
  int64_t EPSGCode = 3857;
  std::string Format;

  // The first value of an upper-case name, "" when absent.
  std::string First(const std::string& name) const;
};

// The first value of name in q, "" when absent.
std::string firstValue(const QueryMap& q, const std::string& name);

// Parses the raw query of the request's URL (never its body).
Result<Request> ParseMapRequest(const http::Request& request);
// The same on the raw query text after "?"; HTTP stays null.
Result<Request> ParseMapQuery(std::string_view rawQuery);

// Pairs split at "&" and ";", percent-decoded ("+" is a blank), each value
// appended under the Unicode upper-case form of its name. The first
// malformed escape fails the whole query.
Result<QueryMap> parseQueryUpper(std::string_view rawQuery);

struct Size {
  int64_t Width = 0;
  int64_t Height = 0;
};
// WIDTH and HEIGHT: both must be present before either is read; each an
// unsigned decimal of at most 32 bits, not 0.
Result<Size> parseSize(const QueryMap& q);

// BBOX: four comma-separated floats, min x, min y, max x, max y.
Result<maps::BBOX> parseBBOX(const QueryMap& q);

// Percent-decoding of one query component, "+" read as a blank.
Result<std::string> queryUnescape(std::string_view s);

// Full Unicode upper-casing, code point by code point.
std::string toUpper(std::string_view s);

}  // namespace quorbel::maps
