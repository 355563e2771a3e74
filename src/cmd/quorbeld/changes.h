// Change notification over a WebSocket: the editor opens "/changes" with
// the project and style sheets it edits and receives one JSON object per
// text frame whenever the watched files change and the style is rebuilt,
// or the error that stopped the build.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "builder/cache.h"
#include "http/websocket.h"
#include "maps/handler.h"

namespace quorbel::quorbeld {

// The message for one update:
//   {"updated_at":"2015-09-01T14:03:07.25+02:00","updated_mml":false}
//   {"full_error":"...","error":"...","filename":"...","line":1,"column":2}
//   {"error":"missing files","files":["a.shp"]}
//   {"error":"..."}
// An error when it cannot be encoded.
base::Result<std::string> changeMessage(const builder::Update& update);

// Drops a message identical to the one sent less than 2 seconds before.
class repeatFilter {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kWindow{2};

  bool ShouldSend(const std::string& message, time_point now) const;
  // Only sent messages count; a dropped one does not renew the window.
  void Sent(std::string message, time_point now);

 private:
  bool any_ = false;
  std::string last_;
  time_point at_{};
};

// Runs for the lifetime of one connection: watches the project the form
// values "mml", "mss" and "base" name, with the writer the form value
// "renderer" chooses, and sends a message per watch result until the
// editor goes away, a write fails or the watch reports an error.
void changes(const maps::quorbeld& server, http::WebSocket& ws);

}  // namespace quorbel::quorbeld
