// The web server's build cache: keeps, per (writer kind, project file,
// style-sheet list), the style file built last, rebuilds it only when the
// project or a style sheet is newer, and watches projects for changes.
//
//   builder::Cache cache(locatorFactory);          // NewCache
//   cache.SetDestination(outDir);                  // else temporary directories
//   auto file = cache.StyleFile(maker, "p.mml", {});
//   auto stop = std::make_shared<builder::Signal>();
//   auto q = cache.Notify(maker, "p.mml", {}, stop);
//   ... read q.Updates and q.Errors until done, then stop->Close() ...
//   cache.ClearAll();                              // at shutdown
//
// The cache lock is held for every lookup, check and build, so builds run
// one after another. Style files are written by the writer's WriteFiles
// (through a temporary file and a rename), so a reader of a path the cache
// answered sees a whole document.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "builder/channel.h"
#include "builder/contract.h"

namespace quorbel::builder {

using Clock = std::chrono::system_clock;

// One change notification: Err, or the time of the last successful build
// and whether the change was to the project file.
struct Update {
  base::Status Err;
  Clock::time_point Time;
  bool UpdatedMML = false;
};

// What Notify answers. Updates and Errors have room for one item each and
// are never closed. Done is closed when the watch task has ended and closed
// its watcher (at once when no task was started).
struct Watch {
  std::shared_ptr<Chan<Update>> Updates;
  std::shared_ptr<Chan<base::Error>> Errors;
  std::shared_ptr<Signal> Done;
};

class Cache {
 public:
  // NewCache: no entries, no output directory. newLocator is called once per
  // build and must give a locator. The makers handed to StyleFile and Notify
  // must outlive the cache (the writers' makers are process-wide values).
  // A moved-from cache may only be destroyed or assigned to. Watch tasks
  // share the cache's state, so they may outlive the Cache object.
  explicit Cache(locatorCreator newLocator);
  ~Cache();
  Cache(Cache&&) noexcept;
  Cache& operator=(Cache&&) noexcept;

  // Style files go to dir from now on; "" for temporary directories.
  void SetDestination(const std::string& dir);
  // See Builder::SetMaxLayerRules; for the builds from now on.
  void SetMaxLayerRules(size_t n);

  // The path of an up-to-date style file, built first when the entry is new
  // or the project or one of its style sheets is newer than its file. With
  // no style sheets the project's own list is used.
  base::Result<std::string> StyleFile(const MapMaker& maker, const std::string& mml,
                                      const std::vector<std::string>& mss);

  // Removes the style files and forgets every entry.
  void ClearAll();
  // Removes the style files older than t and forgets every entry.
  void ClearTill(Clock::time_point t);

  // Watches the project and its style sheets: one Update at once, then one
  // after each change to a watched file. A watcher that cannot be made is
  // reported on Errors, a path that cannot be watched as one Update with
  // Err; in both cases no task starts.
  //
  // The watch ends when stop is closed, which the caller does on every way
  // out of its reading loop. Closing never blocks, also when no task reads
  // the signal. The watch task includes stop in every wait it makes: for
  // the next file event or watcher error, and for room on a full queue, so
  // a caller that stops reading and closes stop always ends it; what was not
  // handed over is dropped.
  Watch Notify(const MapMaker& maker, const std::string& mml, const std::vector<std::string>& mss,
               std::shared_ptr<Signal> stop);

  struct state;

 private:
  std::shared_ptr<state> st_;
};

inline Cache NewCache(locatorCreator newLocator) { return Cache(std::move(newLocator)); }

// The entry key: 32-bit FNV-1 over the writer kind, the project path and
// each style-sheet path, in that order, with nothing between them.
uint32_t styleHash(const std::string& kind, const std::string& mml,
                   const std::vector<std::string>& mss);

// True when path's status cannot be read or it was modified at t or after.
bool isNewer(const std::string& path, Clock::time_point t);

// The project's style sheets, resolved against its directory as the build
// driver resolves them.
base::Result<std::vector<std::string>> mssFilesFromMML(const std::string& mml);

}  // namespace quorbel::builder
