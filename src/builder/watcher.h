// A file-change watcher over Linux inotify: reports, for every watched
// path, events with the path and the operations seen (create, write,
// remove, rename, attribute change), and its own errors.
//
//   auto w = Watcher::New();          // an error when inotify is unavailable
//   w->Add("p/project.mml");          // a file or a directory
//   auto ev = w->Events()->Recv(stop);
//   w->Close();                       // also by the destructor
//
// The path of an event is the watched path as added, in its cleaned form;
// for an event on an entry of a watched directory, that path joined with the
// entry's name. A watched file that is removed is no longer watched: add it
// again (an editor that saves by replacing the file removes the old one).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "builder/channel.h"

namespace quorbel::builder {

enum class Op : uint32_t {
  Create = 1,
  Write = 2,
  Remove = 4,
  Rename = 8,
  Chmod = 16,  // an attribute changed: mode, owner, times, link count
};

struct Event {
  std::string Name;  // the path
  uint32_t Ops = 0;  // Op bits; 0 for an event that no file made
  bool Has(Op op) const { return (Ops & static_cast<uint32_t>(op)) != 0; }
  bool operator==(const Event&) const = default;
};

// "CREATE|WRITE" and the like, for messages and tests; "" for no operation.
std::string OpsString(uint32_t ops);

class Watcher {
 public:
  static base::Result<std::unique_ptr<Watcher>> New();
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Starts watching path; watching it again replaces nothing and fails
  // nothing. An error when the path cannot be watched (it does not exist,
  // for example) or the watcher is closed.
  base::Status Add(const std::string& path);

  // Stops the reading task and releases inotify. Returns promptly even
  // when an event waits on a full queue that nobody reads; what was not
  // handed over is dropped. Idempotent. Not to be called while another task
  // calls Add.
  void Close();

  // The queues the reading task fills, one slot each. Others may put
  // items of their own on them; they outlive the watcher while shared.
  const std::shared_ptr<Chan<Event>>& Events() const { return events_; }
  const std::shared_ptr<Chan<base::Error>>& Errors() const { return errors_; }

 private:
  Watcher(int fd, int wakeFd);
  void run();
  // Forgets a watch descriptor the kernel dropped.
  void forget(int wd);

  int fd_;      // inotify
  int wakeFd_;  // eventfd that ends the reading task's poll
  std::shared_ptr<Chan<Event>> events_ = std::make_shared<Chan<Event>>();
  std::shared_ptr<Chan<base::Error>> errors_ = std::make_shared<Chan<base::Error>>();
  Signal closing_;
  bool closed_ = false;
  std::thread reader_;

  std::mutex mu_;                     // guards the two maps
  std::map<int, std::string> paths_;  // watch descriptor -> cleaned path
  std::map<std::string, int> wds_;    // cleaned path -> watch descriptor
};

}  // namespace quorbel::builder
