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

#include "render/base64.h"

using nlohmann::json;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void send(const json& reply) {
  std::string line = reply.dump() + "\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(1, line.data() + done, line.size() - done);
    if (n <= 0) std::exit(4);
    done += size_t(n);
  }
}

json answer(const json& call, bool errors) {
  const std::string method = call.value("method", "");
  const json params = call.value("params", json::array());
  json reply = {{"id", call.at("id")}, {"result", nullptr}, {"error", nullptr}};
  auto fail = [&](const std::string& text) {
    reply["error"] = text;
    return reply;
  };
  if (errors) return fail("fake plugin: " + method + " failed");
  if (!params.is_array() || params.size() != 1) return fail("fake plugin: want one argument");
  const json& arg = params[0];
  if (method == "Mapnik.Is3") {
    if (arg != json(false)) return fail("fake plugin: Is3 wants false");
    reply["result"] = true;
  } else if (method == "Mapnik.RegisterFonts") {
    if (!arg.is_string()) return fail("fake plugin: RegisterFonts wants a text");
  } else if (method == "Mapnik.Render") {
    std::string image("\x89PNG\r\n\x1a\n", 8);
    image += std::string("\x00\xff", 2);
    image += arg.dump();
    reply["result"] = quorbel::render::base64Encode(image);
  } else {
    return fail("rpc: can't find method " + method);
  }
  return reply;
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
  std::vector<json> waiting;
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
    json call = json::parse(line, nullptr, false);
    if (call.is_discarded() || !call.contains("id")) return 5;
    waiting.push_back(std::move(call));
    if (waiting.size() < batch) continue;
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
      send(answer(*it, mode == "errors"));
    waiting.clear();
  }
  return 0;
}
