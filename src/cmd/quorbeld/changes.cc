/*
 * Tells a connected client, over a WebSocket, when its style was rebuilt or failed to build. The
 * request names the project and the renderer, the server's builder cache starts a watch for them,
 * and one loop turns the updates into JSON texts until the client leaves, the watch fails or a
 * write fails. A separate thread reads the socket just to notice its end, and a filter holds back
 * quick repeats. Shutdown has a fixed order: stop the watch, close the socket, join the reader,
 * then wait for the watch.
 */
#include "cmd/quorbeld/changes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/log.h"
#include "builder/mapserver/map.h"
#include "cmd/quorbeld/time_text.h"

namespace quorbel::quorbeld {

base::Result<std::string> changeMessage(const builder::Update& u) {
  using json = nlohmann::ordered_json;
  json m = json::object();
  if (u.Err) {
    const base::Error& e = *u.Err;
    switch (e.kind()) {
      case base::ErrorKind::kParse:
        m["full_error"] = e.text();
        m["error"] = e.err();
        m["filename"] = e.filename();
        m["line"] = e.line();
        m["column"] = e.column();
        break;
      case base::ErrorKind::kFilesMissing:
        m["error"] = "missing files";
        // An empty list is sent as null and not as [].
        m["files"] = e.files().empty() ? json(nullptr) : json(e.files());
        break;
      default:
        m["error"] = e.text();
    }
  } else {
    m["updated_at"] = RFC3339Nano(u.Time);
    m["updated_mml"] = u.UpdatedMML;
  }
  try {
    // Bytes that are not UTF-8 (file names) are written as U+FFFD.
    return m.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

bool repeatFilter::ShouldSend(const std::string& message, time_point now) const {
  // Compares with the last sent message alone, so A, B, A all go out. A held-back repeat does not
  // restart the window, and one that comes exactly at its end is sent.
  return !(any_ && now < at_ + kWindow && message == last_);
}

void repeatFilter::Sent(std::string message, time_point now) {
  any_ = true;
  last_ = std::move(message);
  at_ = now;
}

void changes(const maps::quorbeld& server, http::WebSocket& ws) {
  const http::Request& req = ws.request();
  auto paths = maps::styleParams(server.config.StylesDir, req);
  if (!paths) {
    base::Log(paths.error().text());
    ws.Close();
    return;
  }
  if (paths->MML.empty()) {
    base::Log("missing mml param in request");
    ws.Close();
    return;
  }

  const std::string renderer = req.FormValue("renderer");
  // A missing or unknown renderer keeps the server's default.
  const builder::MapMaker* maker = server.defaultMaker;
  if (renderer == "mapnik") {
    maker = server.mapnikMaker;
  } else if (renderer == "mapserver") {
    maker = &builder::mapserver::Maker;
  }

  auto stop = std::make_shared<builder::Signal>();
  builder::Watch watch = server.builderCache->Notify(
      *maker, paths->MML, paths->MSS.value_or(std::vector<std::string>{}), stop);

  // The only reader of the connection: what the editor sends means
  // nothing and is dropped. Its signal never waits for a receiver.
  auto closed = std::make_shared<builder::Signal>();
  std::thread reader([&ws, closed] {
    while (true) {
      auto m = ws.ReadMessage(16);
      if (!m.ok()) {
        base::Log("ws read err:  " + m.error().text());
        break;
      }
      if (!m->has_value()) break;
    }
    closed->Close();
  });

  repeatFilter repeats;
  builder::Selector sel({closed.get(), watch.Errors.get(), watch.Updates.get()});
  while (true) {
    // Taken before the three checks, so that a change between them and the wait is not missed.
    uint64_t mark = sel.Mark();
    if (closed->Closed()) break;
    // A failure of the watch itself ends the connection, while a failed build arrives as an update
    // and is sent to the client.
    if (auto err = watch.Errors->TryRecv()) {
      base::Log("error: " + err->text());
      break;
    }
    if (auto update = watch.Updates->TryRecv()) {
      auto message = changeMessage(*update);
      if (!message) {
        base::Log("error encoding json " + message.error().text());
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (!repeats.ShouldSend(*message, now)) continue;
      // A true result is an error. Sent follows only a successful write, so the filter remembers
      // what really went out.
      if (ws.WriteText(*message)) break;
      repeats.Sent(std::move(*message), now);
      continue;
    }
    sel.Wait(mark);
  }

  stop->Close();
  ws.Close();
  // The reader uses ws by reference and so must end before this function returns; closing the
  // socket first gets it out of its read.
  reader.join();
  // The watch's task ends soon after the stop (at once when it is between
  // events; after its build when one runs); no task outlives the connection.
  if (watch.Done) watch.Done->Wait();
}

}  // namespace quorbel::quorbeld
