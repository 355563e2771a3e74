// The client end of an RPC channel over a child process's standard input and
// output.
//
// The wire form is JSON-RPC 1.0, one JSON object per line:
//   call:  {"id":7,"method":"Mapnik.Render","params":[ARGUMENT]}
//   reply: {"id":7,"result":VALUE,"error":null}   or   "error":"TEXT"
// Records travel as JSON objects keyed by field name, byte lists as base64
// texts. Calls may overlap from any number of threads; each waits for the
// reply that carries its own id, whatever order the replies come in.
//
// Once the child ends, closes its output or sends something that is not a
// reply, every pending and every later call fails with the channel's error.
// No call waits longer than the call timeout.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"

namespace quorbel::render {

class rpcClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultCallTimeout{std::chrono::minutes(2)};
  // A reply longer than this ends the channel rather than the server's memory.
  static constexpr size_t kMaxReply = size_t(256) << 20;

  // Starts the program at path with no arguments and this process's
  // environment; its standard error is ours. Nothing is sent yet.
  static base::Result<std::shared_ptr<rpcClient>> Start(const std::string& path);

  // Closes the channel, then ends the child: it gets a moment to go by itself
  // once its input is closed, and is killed after that.
  ~rpcClient();
  rpcClient(const rpcClient&) = delete;
  rpcClient& operator=(const rpcClient&) = delete;

  // Calls method ("Service.Method") with one argument and answers the reply's
  // result, or the reply's error text, or the channel's error.
  base::Result<nlohmann::json> Call(const std::string& method, const nlohmann::json& argument);

  void SetCallTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  pid_t pid() const { return pid_; }

 private:
  struct pending {
    std::condition_variable done;
    bool finished = false;
    std::optional<base::Error> err;
    nlohmann::json result;
  };

  rpcClient(pid_t pid, int in, int out, int wakeRead, int wakeWrite);
  void readLoop();
  // Ends the channel with reason unless it has ended already; fails every
  // pending call. Takes mu_.
  void shutDown(const std::string& reason);
  // Hands one reply line to its call; false when the line is no reply.
  bool deliver(const std::string& line, std::string& problem);
  // Sends one call's line; false when the deadline passed first, else true
  // with err set when the channel failed.
  bool writeCall(const std::string& line, std::chrono::steady_clock::time_point deadline,
                 std::optional<base::Error>& err);

  const pid_t pid_;
  int in_;              // the child's standard input
  const int out_;       // the child's standard output
  const int wakeRead_;  // ends the reader's wait when the client goes
  const int wakeWrite_;
  std::atomic<std::chrono::milliseconds> timeout_{kDefaultCallTimeout};

  std::mutex mu_;  // guards what follows
  uint64_t nextSeq_ = 0;
  std::map<uint64_t, std::shared_ptr<pending>> pending_;
  std::optional<base::Error> broken_;
  bool reaped_ = false;

  // One call's line at a time on the wire; waiters give up at their deadline.
  std::mutex writeMu_;
  std::condition_variable writeFree_;
  bool writing_ = false;
  std::thread reader_;
};

}  // namespace quorbel::render
