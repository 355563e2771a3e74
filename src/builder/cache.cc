#include "builder/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/hash.h"
#include "base/log.h"
#include "base/path.h"
#include "builder/builder.h"
#include "builder/watcher.h"
#include "mml/mml.h"

namespace quorbel::builder {

namespace {

// clearTill goes by this prefix alone in the destination directory, so the names made in build
// have to start with it.
constexpr std::string_view kFilePrefix = "quorbel-style-";
constexpr std::string_view kTempPrefix = "quorbel-style";

Clock::time_point toTime(const timespec& ts) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// The modification time, or the errno of the failed status read.
struct mtime {
  Clock::time_point t;
  // Zero means t is valid; otherwise t is just the clock's epoch and must not be compared.
  int err = 0;
};

mtime modTime(const std::string& path, bool followLinks = true) {
  struct stat st;
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return {Clock::time_point(), errno};
  return {toTime(st.st_mtim), 0};
}

// Reads until a read returns 0. If reads come back full, a file of 150000 bytes arrives as 65536,
// 65536 and 18928 bytes, and a fourth read ends the loop.
base::Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::OS("open", path, errno);
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the value is saved first.
      int e = errno;
      ::close(fd);
      return base::Error::OS("read", path, e);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// For the log: two items a and b give "[a b]", an empty list gives "[]".
std::string listText(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ' ';
    s += items[i];
  }
  return s + "]";
}

std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A new directory in the system's temporary directory whose name starts with
// the prefix.
base::Result<std::string> makeTempDir() {
  std::string tmpl = base::Join({tempRoot(), std::string(kTempPrefix) + "XXXXXX"});
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return base::Error::OS("mkdir", base::Join({tempRoot(), std::string(kTempPrefix) + "*"}),
                           errno);
  }
  return tmpl;
}

// Stops at the first sheet that cannot be added; those added before it stay watched.
base::Status watchMSSFromMML(Watcher& w, const std::string& mml) {
  auto files = mssFilesFromMML(mml);
  if (!files) return files.error();
  for (const auto& p : *files) {
    if (auto err = w.Add(p)) return err;
  }
  return std::nullopt;
}

}  // namespace

// The paths are hashed in order, so the same sheets in another order give another key. An empty
// list is hashed as empty, not as the sheets the project names, so such a request keeps its key
// when the project's list changes.
uint32_t styleHash(const std::string& kind, const std::string& mml,
                   const std::vector<std::string>& mss) {
  base::Fnv1_32 h;
  h.Write(kind);
  h.Write(mml);
  for (const auto& p : mss) h.Write(p);
  return h.Sum();
}

bool isNewer(const std::string& path, Clock::time_point t) {
  mtime m = modTime(path);
  // File times advance in ticks of a few milliseconds, and a build takes
  // less: a file with time t itself may have been saved after a build that
  // finished at t read it, so only an older one counts as not newer.
  return m.err != 0 || !(m.t < t);
}

// Resolves names with the same StylesheetPath as Builder, so the cache compares and watches the
// very paths a build opens.
base::Result<std::vector<std::string>> mssFilesFromMML(const std::string& mml) {
  auto text = readFile(mml);
  if (!text) return text.error();
  std::istringstream in(std::move(*text));
  auto project = mml::Parse(in);
  if (!project) return project.error();
  const std::string dir = base::Dir(mml);
  std::vector<std::string> files;
  files.reserve(project->Stylesheets.size());
  for (const auto& name : project->Stylesheets) files.push_back(StylesheetPath(dir, name));
  return files;
}

namespace {

struct style {
  // Not owned: the maker must live as long as the entry, since each rebuild calls it again.
  const MapMaker* mapMaker = nullptr;
  std::string mml;
  // The list builds use: the caller's own, or the project's resolved names when the caller gave
  // none.
  std::vector<std::string> mss;
  std::string file;  // empty until the first successful build
  Clock::time_point lastUpdate;
  // The file lives in a temporary directory of its own, which clean-up may
  // remove as a whole.
  bool inTempDir = false;
};

// What a lookup answers, read under the lock.
struct found {
  std::string file;
  Clock::time_point lastUpdate;
};

}  // namespace

struct Cache::state {
  std::mutex mu;
  locatorCreator newLocator;
  std::unordered_map<uint32_t, style> styles;
  std::string destDir;
  size_t maxLayerRules = mss::kDefaultMaxLayerRules;

  // The work of StyleFile; mu held.
  base::Result<found> lookup(const MapMaker& maker, const std::string& mml,
                             const std::vector<std::string>& mss, uint32_t key);
  base::Status build(style& s);
  bool isStale(const style& s) const;
  void clearTill(Clock::time_point t);
};

bool Cache::state::isStale(const style& s) const {
  if (s.file.empty()) return true;
  mtime m = modTime(s.file);
  // A style file that is gone (cleaned up by the user or a tmp cleaner) is
  // built again rather than failing every later request.
  if (m.err != 0) return true;
  if (isNewer(s.mml, m.t)) return true;
  for (const auto& p : s.mss) {
    if (isNewer(p, m.t)) return true;
  }
  return false;
}

base::Status Cache::state::build(style& s) {
  std::shared_ptr<config::Locator> locator = newLocator();
  locator->SetBaseDir(base::Dir(s.mml));
  locator->SetOutDir(destDir);
  locator->UseRelPaths(false);
  std::unique_ptr<MapWriter> writer = s.mapMaker->New(locator);

  Builder b(*writer);
  b.SetMaxLayerRules(maxLayerRules);
  b.SetMML(s.mml);
  for (const auto& p : s.mss) b.AddMSS(p);
  if (auto err = b.Build()) return err;

  // Font lookups of a writer's WriteFiles come after this check and fail
  // nothing.
  std::vector<std::string> missing = locator->MissingFiles();
  if (!missing.empty()) return base::Error::FilesMissing(std::move(missing));

  const std::string suffix = s.mapMaker->FileSuffix();
  std::string path;
  bool inTemp = false;
  if (!destDir.empty()) {
    // Named after the entry's own list, which may differ from its key's.
    path = base::Join({destDir, std::string(kFilePrefix) +
                                    std::to_string(styleHash(s.mapMaker->Type(), s.mml, s.mss)) +
                                    suffix});
    if (auto err = writer->WriteFiles(path)) return err;
  } else {
    auto dir = makeTempDir();
    if (!dir) return dir.error();
    path = base::Join({*dir, "style" + suffix});
    if (auto err = writer->WriteFiles(path)) {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
      return err;
    }
    inTemp = true;
  }

  base::Logs("rebuild style ", s.mml, " as ", path, " with ", listText(s.mss));
  s.lastUpdate = Clock::now();
  s.file = std::move(path);
  s.inTempDir = inTemp;
  return std::nullopt;
}

base::Result<found> Cache::state::lookup(const MapMaker& maker, const std::string& mml,
                                         const std::vector<std::string>& mss, uint32_t key) {
  if (auto it = styles.find(key); it != styles.end()) {
    style& s = it->second;
    if (isStale(s)) {
      if (mss.empty()) {
        auto files = mssFilesFromMML(mml);
        if (!files) return files.error();
        s.mss = std::move(*files);
      }
      if (auto err = build(s)) return *err;
    }
    return found{s.file, s.lastUpdate};
  }

  style s;
  s.mapMaker = &maker;
  s.mml = mml;
  if (mss.empty()) {
    auto files = mssFilesFromMML(mml);
    if (!files) return files.error();
    s.mss = std::move(*files);
  } else {
    s.mss = mss;
  }
  if (auto err = build(s)) return *err;
  found f{s.file, s.lastUpdate};
  styles.emplace(key, std::move(s));
  return f;
}

// Removes files strictly older than t and then forgets the entries. When the destination directory
// cannot be read, it returns early and the entries stay; a directory that does not exist counts as
// empty.
void Cache::state::clearTill(Clock::time_point t) {
  if (!destDir.empty()) {
    // The directory is read and its names compared as text: a directory
    // name holding pattern characters still names only itself.
    std::vector<std::string> names;
    DIR* d = ::opendir(destDir.c_str());
    if (d == nullptr) {
      if (errno != ENOENT) {
        base::Logs("cleanup error:  ", base::Error::OS("open", destDir, errno).text());
        return;
      }
    } else {
      while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        dirent* e = ::readdir(d);
        if (e == nullptr) {
          if (errno != 0) {
            int err = errno;
            ::closedir(d);
            base::Logs("cleanup error:  ", base::Error::OS("read", destDir, err).text());
            return;
          }
          break;
        }
        std::string_view name(e->d_name);
        // The name is copied because the next readdir may reuse the entry's memory.
        if (name.substr(0, kFilePrefix.size()) == kFilePrefix) names.emplace_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      std::string p = base::Join({destDir, name});
      // A link is judged and removed as itself, never its target.
      mtime m = modTime(p, /*followLinks=*/false);
      if (m.err != 0 || !(m.t < t)) continue;
      if (::remove(p.c_str()) != 0) {
        base::Logs("cleanup error:  ", base::Error::OS("remove", p, errno).text());
      }
    }
  } else {
    for (const auto& [key, s] : styles) {
      // An entry built while a destination was set has its file there, and removing that file's
      // directory would take the whole destination along. Such entries are skipped.
      if (s.file.empty() || !s.inTempDir) continue;
      mtime m = modTime(s.file);
      if (m.err != 0 || !(m.t < t)) continue;
      std::string dir = base::Dir(s.file);
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      if (ec) base::Log(base::Error::OS("remove", dir, ec.value()).text());
    }
  }
  styles.clear();
}

Cache::Cache(locatorCreator newLocator) : st_(std::make_shared<state>()) {
  st_->newLocator = std::move(newLocator);
}

Cache::~Cache() = default;
Cache::Cache(Cache&&) noexcept = default;
Cache& Cache::operator=(Cache&&) noexcept = default;

void Cache::SetDestination(const std::string& dir) {
  std::lock_guard<std::mutex> l(st_->mu);
  st_->destDir = dir;
}

void Cache::SetMaxLayerRules(size_t n) {
  std::lock_guard<std::mutex> l(st_->mu);
  st_->maxLayerRules = n;
}

base::Result<std::string> Cache::StyleFile(const MapMaker& maker, const std::string& mml,
                                           const std::vector<std::string>& mss) {
  const uint32_t key = styleHash(maker.Type(), mml, mss);
  std::lock_guard<std::mutex> l(st_->mu);
  // The lock is held through a rebuild too, so two requests for one style never build it at the
  // same time; the second finds the finished entry.
  auto f = st_->lookup(maker, mml, mss, key);
  if (!f) return f.error();
  return std::move(f->file);
}

void Cache::ClearTill(Clock::time_point t) {
  std::lock_guard<std::mutex> l(st_->mu);
  st_->clearTill(t);
}

void Cache::ClearAll() { ClearTill(Clock::now()); }

namespace {

// One watch: its own watcher, the cache state it builds in, and the queues
// it is the only writer of. Runs on its own task until stop is closed.
struct watchTask {
  std::shared_ptr<Cache::state> st;
  // Not owned: the maker has to outlive the watch, which uses it on each pass.
  const MapMaker* maker;
  std::string mml;
  std::string project;  // mml cleaned, as the watcher names it
  std::vector<std::string> mss;
  uint32_t key;
  std::unique_ptr<Watcher> watcher;
  std::shared_ptr<Signal> stop;
  Watch out;
  std::thread inject;

  void run();
  // One event's pass; false when stop ended a hand-over.
  bool pass(const Event& ev);
};

bool watchTask::pass(const Event& ev) {
  // A removed file is gone from the watch; a file saved in its place
  // (editors replace files) is watched again.
  if (ev.Has(Op::Remove)) (void)watcher->Add(ev.Name);
  // A changed project may name new sheets, so they are added to the watch. If that fails, the
  // error is sent and the pass still goes on to the lookup, so one event can give two updates.
  if (mss.empty() && ev.Name == project) {
    if (auto err = watchMSSFromMML(*watcher, mml)) {
      if (!out.Updates->Send(Update{*err, {}, false}, *stop)) return false;
    }
  }
  Update u;
  {
    // The lock ends with this block, before Send: a slow receiver then holds up only its own watch
    // and not the whole cache.
    std::lock_guard<std::mutex> l(st->mu);
    auto f = st->lookup(*maker, mml, mss, key);
    if (f) {
      u.Time = f->lastUpdate;
    } else {
      u.Err = f.error();
    }
  }
  // Set only on success, so an update with an error does not say whether the project changed.
  if (!u.Err) u.UpdatedMML = ev.Name == project;
  return out.Updates->Send(std::move(u), *stop);
}

void watchTask::run() {
  std::shared_ptr<Chan<Event>> events = watcher->Events();
  std::shared_ptr<Chan<base::Error>> errors = watcher->Errors();
  {
    // The selector works on raw pointers to the queues; the block ends its life before the watcher
    // is closed.
    Selector sel({events.get(), errors.get(), stop.get()});
    while (true) {
      // The mark is taken before stop and the queues are looked at, so that Wait can notice what
      // arrived in between. Each handled item starts the loop again, which puts stop before events
      // and events before errors.
      uint64_t m = sel.Mark();
      if (stop->Closed()) break;
      if (auto ev = events->TryRecv()) {
        if (!pass(*ev)) break;
        continue;
      }
      if (auto err = errors->TryRecv()) {
        if (!out.Errors->Send(std::move(*err), *stop)) break;
        continue;
      }
      sel.Wait(m);
    }
  }
  watcher->Close();
  // The injection ends once its event was taken or stop was closed.
  inject.join();
  // Closed last, when nothing more is sent, so a receiver can take it as the end of the watch.
  out.Done->Close();
}

}  // namespace

Watch Cache::Notify(const MapMaker& maker, const std::string& mml,
                    const std::vector<std::string>& mss, std::shared_ptr<Signal> stop) {
  Watch out{std::make_shared<Chan<Update>>(), std::make_shared<Chan<base::Error>>(),
            std::make_shared<Signal>()};
  auto created = Watcher::New();
  if (!created) {
    // Without a watcher the failure goes to Errors; later set-up failures go to Updates. Either
    // way Done is closed and no task is started.
    out.Errors->TrySend(base::Error(created.error()));
    out.Done->Close();
    return out;
  }
  std::unique_ptr<Watcher> watcher = std::move(*created);
  auto fail = [&](base::Error err) {
    out.Updates->TrySend(Update{std::move(err), {}, false});
    watcher->Close();
    out.Done->Close();
    return out;
  };
  if (auto err = watcher->Add(mml)) return fail(*err);
  if (!mss.empty()) {
    for (const auto& p : mss) {
      if (auto err = watcher->Add(p)) return fail(*err);
    }
  } else if (auto err = watchMSSFromMML(*watcher, mml)) {
    return fail(*err);
  }

  // The first pass reports the style as it is now, before any change.
  std::thread inject([events = watcher->Events(), stop] { events->Send(Event{}, *stop); });

  // out is copied, not moved: the task and the caller's Watch share the same queues.
  auto task = std::make_unique<watchTask>(
      watchTask{st_, &maker, mml, base::Clean(mml), mss, styleHash(maker.Type(), mml, mss),
                std::move(watcher), std::move(stop), out, std::move(inject)});
  std::thread([t = std::move(task)] { t->run(); }).detach();
  return out;
}

}  // namespace quorbel::builder
