#include "cmd/quorbel-mapnik/serve.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/log.h"
#include "cmd/quorbel-mapnik/worker_pool.h"

namespace quorbel::cmd::mapnikplugin {

using nlohmann::json;

namespace {

// The id of a line that parseCall refused, when it has one.
std::optional<json> idOf(const std::string& line) {
  json raw = json::parse(line, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return std::nullopt;
  auto id = raw.find("id");
  if (id == raw.end() || id->is_null()) return std::nullopt;
  return *id;
}

void send(ReplyChannel& out, const std::string& line) {
  // A reader that has gone cannot be told; the loop ends with its input.
  if (auto err = out.Send(line)) base::Log("quorbel-mapnik: " + err->text());
}

}  // namespace

base::Status Serve(int in, ReplyChannel& out, const Handler& handle, const ServeOptions& options) {
  base::Status readErr;
  WorkerPool pool(options.threads, options.queueLimit);
  auto take = [&](std::string line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    auto call = render::parseCall(line);
    if (!call) {
      if (auto id = idOf(line)) {
        send(out, render::replyLine(*id, call.error()));
      } else {
        base::Log("quorbel-mapnik: " + call.error().text());
      }
      return;
    }
    pool.Post([&out, &handle, c = std::move(*call)] {
      base::Result<json> outcome = base::Error("");
      try {
        outcome = handle(c);
      } catch (const std::exception& e) {
        // Nothing a call does may end the program that serves the others.
        outcome = base::Error(c.method + ": " + e.what());
      }
      send(out, render::replyLine(c.id, outcome));
    });
  };

  auto tooLong = [] { base::Log("quorbel-mapnik: call line too long, dropped"); };
  std::string buf;
  bool dropping = false;  // inside an overlong line, up to its end
  char chunk[65536];
  for (;;) {
    ssize_t n = read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readErr = base::Error::OS("read", "standard input", errno);
      break;
    }
    if (n == 0) break;
    size_t scanFrom = buf.size();
    buf.append(chunk, size_t(n));
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', scanFrom)) != std::string::npos; scanFrom = start) {
      if (dropping || nl - start > options.maxLine) {
        tooLong();
      } else {
        take(buf.substr(start, nl - start));
      }
      dropping = false;
      start = nl + 1;
    }
    buf.erase(0, start);
    if (buf.size() > options.maxLine) {
      dropping = true;
      buf.clear();
    }
  }
  // A last call without its line end is still a call.
  if (dropping) {
    tooLong();
  } else {
    take(std::move(buf));
  }
  return readErr;
}

}  // namespace quorbel::cmd::mapnikplugin
