/*
 * Hands out loaded maps by path and runs each load outside the lock, so a slow style holds up only
 * those who ask for it. The first caller leaves a future in the entry and fulfils it after
 * loading; later ones wait on it. entries_ and uses_ must change together.
 */
#include "cmd/quorbel-mapnik/map_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace quorbel::cmd::mapnikplugin {

// At least 1, so eviction never removes the entry just added.
MapCache::MapCache(MapLoader load, size_t capacity)
    : load_(std::move(load)), capacity_(std::max<size_t>(capacity, 1)) {}

size_t MapCache::size() {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

base::Result<MapPtr> MapCache::Get(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return base::Error::OS("open", path, errno);
  const stamp now{int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec, sb.st_size,
                  sb.st_ino};

  std::promise<base::Result<MapPtr>> loading;
  std::shared_future<base::Result<MapPtr>> result;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.st == now) {
      // splice moves the node and keeps the stored iterator valid.
      uses_.splice(uses_.begin(), uses_, it->second.use);
      result = it->second.map;
    } else {
      if (it != entries_.end()) {
        uses_.erase(it->second.use);
        entries_.erase(it);
      }
      result = loading.get_future().share();
      uses_.push_front(path);
      entries_[path] = entry{now, result, uses_.begin()};
      while (entries_.size() > capacity_) {
        entries_.erase(uses_.back());
        uses_.pop_back();
      }
      // Loaded below, outside the lock.
      result = {};
    }
  }
  if (result.valid()) return result.get();

  base::Result<MapPtr> loaded = base::Error("");
  // A throw must not skip set_value, on which waiters depend.
  try {
    loaded = load_(path);
  } catch (const std::exception& e) {
    loaded = base::Error(e.what());
  }
  loading.set_value(loaded);
  if (!loaded) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(path);
    // A newer version's entry, put in meanwhile, stays.
    if (it != entries_.end() && it->second.st == now) {
      uses_.erase(it->second.use);
      entries_.erase(it);
    }
  }
  return loaded;
}

}  // namespace quorbel::cmd::mapnikplugin
