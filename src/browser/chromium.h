// Headless Chromium driven through its DevTools protocol over a pipe
// (--remote-debugging-pipe: NUL-terminated JSON messages, commands on the
// child's descriptor 3, answers and events on its descriptor 4), for tests
// that check what a page shows in a real browser.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"

namespace quorbel::browser {

using json = nlohmann::json;

// The browser program: the setting QUORBEL_CHROMIUM when set, else chromium
// or chromium-browser on the search path; nullopt when there is none.
std::optional<std::string> FindChromium();

// The command line of a headless browser with a fresh profile in
// profileDir and a window of the given size; --no-sandbox only for root,
// whom Chromium's sandbox refuses.
std::vector<std::string> chromiumArgs(const std::string& program, const std::string& profileDir,
                                      int width, int height, bool root);

class Chromium {
 public:
  // Starts the browser; it ends with this object (asked to close, then
  // killed when it does not end within a few seconds).
  static base::Result<std::unique_ptr<Chromium>> Start(const std::string& program,
                                                       const std::string& profileDir, int width,
                                                       int height);
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // One command and its result; an error answer or no answer within the
  // limit fails. session "" addresses the browser itself.
  base::Result<json> Call(const std::string& method, json params = json::object(),
                          const std::string& session = "",
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Opens a page on url and attaches to it; the session id for Call.
  base::Result<std::string> OpenPage(const std::string& url);

  // The value of a JavaScript expression in the page (promises awaited);
  // a thrown exception fails.
  base::Result<json> Evaluate(const std::string& session, const std::string& expression);

  // The page as the browser drew it, as PNG bytes.
  base::Result<std::string> Screenshot(const std::string& session);

  // Waits for the first event, from now on or already queued, for which
  // match is true; the event, or nullopt at the deadline. Events that do
  // not match stay queued for later waits.
  // Forgets the events received so far.
  void ClearEvents();

  std::optional<json> WaitEvent(const std::function<bool(const json&)>& match,
                                std::chrono::steady_clock::time_point deadline);

 private:
  Chromium() = default;
  void readLoop();
  base::Status send(const json& message);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  int64_t nextId_ = 1;
  std::map<int64_t, json> answers_;
  std::deque<json> events_;
  bool gone_ = false;
};

}  // namespace quorbel::browser
