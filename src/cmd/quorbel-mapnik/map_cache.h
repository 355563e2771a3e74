// Loaded maps kept by style file, so that the tiles of one view do not parse
// the same document each. An entry holds while the file's modification time
// (and size and inode, which a rewrite through rename changes) stay the
// same; a changed file is loaded again. The cache keeps at most a given
// number of maps and lets the least recently used go.
//
// The maps it hands out are shared and must only be read: a render copies
// one and draws the copy.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace mapnik {
class Map;
}

namespace quorbel::cmd::mapnikplugin {

using MapPtr = std::shared_ptr<const mapnik::Map>;
using MapLoader = std::function<base::Result<MapPtr>(const std::string& path)>;

class MapCache {
 public:
  MapCache(MapLoader load, size_t capacity);

  // The loaded map of the style file at path. Callers asking for a file
  // that is being loaded wait for that load. A failed load is not kept: the
  // next call tries again, as the data the style names may have appeared.
  base::Result<MapPtr> Get(const std::string& path);

  size_t size();

 private:
  struct stamp {
    int64_t mtimeNs = 0;
    off_t size = 0;
    ino_t inode = 0;
    bool operator==(const stamp&) const = default;
  };
  struct entry {
    stamp st;
    std::shared_future<base::Result<MapPtr>> map;
    std::list<std::string>::iterator use;  // place in uses_
  };

  const MapLoader load_;
  const size_t capacity_;
  std::mutex mu_;  // guards what follows
  std::map<std::string, entry> entries_;
  std::list<std::string> uses_;  // paths, most recently used first
};

}  // namespace quorbel::cmd::mapnikplugin
