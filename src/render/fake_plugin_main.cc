// A stand-in for the Mapnik render plug-in, for the tests: it speaks the
// RPC protocol on its standard input and output.
//
// QUORBEL_FAKE_PLUGIN_MODE chooses how it behaves:
//   (empty)   answers every call in turn: Is3 true (only to the argument
//             false), RegisterFonts null, Render the PNG signature, the
//             bytes 00 ff and the JSON text of the argument it received
//   errors    answers every call with the error "fake plugin: METHOD failed"
//   batch:K   waits for K calls, then answers them in reverse order
//   die:K     ends with exit status 3 on receiving the K-th call
//   garbage   answers the first call with a line that is not JSON
//   hang      never answers
//   deaf      closes its standard input at once and sleeps for a minute
// QUORBEL_FAKE_PLUGIN_LOG names a file that receives every call line.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "render/rpc_wire.h"

using nlohmann::json;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void send(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(1, line.data() + done, line.size() - done);
    if (n <= 0) std::exit(4);
    done += size_t(n);
  }
}

quorbel::base::Result<json> answer(const quorbel::render::wireCall& call, bool errors) {
  using quorbel::base::Error;
  const std::string& method = call.method;
  const json& arg = call.argument;
  if (errors) return Error("fake plugin: " + method + " failed");
  if (method == "Mapnik.Is3") {
    if (arg != json(false)) return Error("fake plugin: Is3 wants false");
    return json(true);
  }
  if (method == "Mapnik.RegisterFonts") {
    if (!arg.is_string()) return Error("fake plugin: RegisterFonts wants a text");
    return json(nullptr);
  }
  if (method == "Mapnik.Render") {
    std::string image("\x89PNG\r\n\x1a\n", 8);
    image += std::string("\x00\xff", 2);
    image += arg.dump();
    return quorbel::render::bytesValue(image);
  }
  return Error("rpc: can't find method " + method);
}

}  // namespace

int main() {
  const std::string mode = env("QUORBEL_FAKE_PLUGIN_MODE");
  std::ofstream log;
  if (auto path = env("QUORBEL_FAKE_PLUGIN_LOG"); !path.empty()) log.open(path, std::ios::app);
  size_t batch = 1;
  size_t dieAt = 0;
  if (mode.rfind("batch:", 0) == 0) batch = std::stoul(mode.substr(6));
  if (mode.rfind("die:", 0) == 0) dieAt = std::stoul(mode.substr(4));

  if (mode == "deaf") {
    close(0);
    sleep(60);
    return 0;
  }
  std::vector<quorbel::render::wireCall> waiting;
  size_t received = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (log.is_open()) log << line << "\n" << std::flush;
    ++received;
    if (dieAt && received == dieAt) std::_Exit(3);
    if (mode == "hang" || dieAt) continue;
    if (mode == "garbage") {
      std::cout << "this is not json" << std::endl;
      continue;
    }
    auto call = quorbel::render::parseCall(line);
    if (!call) {
      // A call that names its id but is malformed otherwise is answered.
      json raw = json::parse(line, nullptr, false);
      if (raw.is_discarded() || !raw.is_object() || !raw.contains("id")) return 5;
      send(quorbel::render::replyLine(raw["id"], call.error()));
      continue;
    }
    waiting.push_back(std::move(*call));
    if (waiting.size() < batch) continue;
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
      send(quorbel::render::replyLine(it->id, answer(*it, mode == "errors")));
    waiting.clear();
  }
  return 0;
}
