// The image request that both outside renderers receive.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorbel::render {

struct Request {
  int64_t Width = 0;   // pixels
  int64_t Height = 0;  // pixels
  // min x, min y, max x, max y, in the reference system EPSGCode names.
  std::array<double, 4> BBOX{};
  int64_t EPSGCode = 0;
  // "png256", "png32" or "jpeg" for the plug-in; the client's own format
  // text, unchanged, for MapServer.
  std::string Format;
};

}  // namespace quorbel::render
