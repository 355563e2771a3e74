/*
 * Checks when MapCache loads a file again, what it forgets and how callers share a load. The
 * loaders are fakes that return empty maps, so the number of loads and the identity of the
 * returned pointers are what the tests compare. File times are set by hand where a test depends on
 * them.
 */
#include "cmd/quorbel-mapnik/map_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mapnik/map.hpp>
#include <thread>
#include <vector>

#include "render/test_support.h"

namespace quorbel::cmd::mapnikplugin {
namespace {

using render::testing::TempDir;
using render::testing::writeFile;

// A loader that counts its loads per path and can be made to fail.
struct CountingLoader {
  std::mutex mu;
  std::map<std::string, int> loads;
  std::string failWith;  // non-empty: the next loads fail with it

  // The function keeps a pointer to this object, so the loader has to be declared before the cache
  // that uses it and outlive it.
  MapLoader loader() {
    return [this](const std::string& path) -> base::Result<MapPtr> {
      std::lock_guard<std::mutex> lock(mu);
      ++loads[path];
      if (!failWith.empty()) return base::Error(failWith);
      return MapPtr(std::make_shared<mapnik::Map>());
    };
  }
};

// Fixed times make two versions differ, or agree, whatever the clock and the file system's
// resolution.
void setMtime(const std::string& path, time_t sec) {
  struct timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

TEST(MapCacheTest, LoadsOncePerVersionOfTheFile) {
  TempDir dir;
  const std::string a = dir / "a.xml";
  writeFile(a, "<Map/>");
  setMtime(a, 1000);
  CountingLoader count;
  MapCache cache(count.loader(), 4);
  auto first = cache.Get(a);
  ASSERT_TRUE(first.ok());
  auto second = cache.Get(a);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get()) << "the same loaded map is handed out";
  EXPECT_EQ(count.loads[a], 1);

  // A changed time, or the same time with other content, is a new version.
  setMtime(a, 2000);
  ASSERT_TRUE(cache.Get(a).ok());
  EXPECT_EQ(count.loads[a], 2);
  writeFile(a, "<Map></Map>");
  // With the time put back to 2000, the size still gives the rewrite away: 11 bytes instead of 6.
  setMtime(a, 2000);
  ASSERT_TRUE(cache.Get(a).ok());
  EXPECT_EQ(count.loads[a], 3);
  EXPECT_EQ(cache.size(), 1u) << "an older version is not kept";
}

TEST(MapCacheTest, MissingFilesAndFailedLoads) {
  TempDir dir;
  CountingLoader count;
  MapCache cache(count.loader(), 4);
  auto missing = cache.Get(dir / "gone.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "open " + dir.path() + "/gone.xml: no such file or directory");
  // Get fails at stat, before the loader is reached.
  EXPECT_EQ(count.loads.size(), 0u);

  const std::string a = dir / "a.xml";
  writeFile(a, "<Map/>");
  count.failWith = "datasource file missing";
  auto failed = cache.Get(a);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "datasource file missing");
  EXPECT_EQ(cache.size(), 0u);
  // The data may have come meanwhile: the same file is tried again.
  count.failWith.clear();
  EXPECT_TRUE(cache.Get(a).ok());
  // One failed load and one that succeeded; a failure kept in the cache would leave the count at
  // 1.
  EXPECT_EQ(count.loads[a], 2);
}

TEST(MapCacheTest, KeepsTheMostRecentlyUsedUpToItsCapacity) {
  TempDir dir;
  CountingLoader count;
  MapCache cache(count.loader(), 2);
  for (const char* f : {"a", "b", "c"}) writeFile(dir / f, "<Map/>");
  ASSERT_TRUE(cache.Get(dir / "a").ok());
  ASSERT_TRUE(cache.Get(dir / "b").ok());
  ASSERT_TRUE(cache.Get(dir / "a").ok());  // b is now the least recent
  ASSERT_TRUE(cache.Get(dir / "c").ok());
  EXPECT_EQ(cache.size(), 2u);
  // Still cached, because the second Get of a moved it ahead of b, so c pushed out b. The count
  // for b below therefore reaches 2.
  ASSERT_TRUE(cache.Get(dir / "a").ok());
  EXPECT_EQ(count.loads[dir / "a"], 1);
  ASSERT_TRUE(cache.Get(dir / "b").ok());
  EXPECT_EQ(count.loads[dir / "b"], 2);
}

TEST(MapCacheTest, ConcurrentRequestsForOneFileShareOneLoad) {
  TempDir dir;
  const std::string a = dir / "a.xml";
  writeFile(a, "<Map/>");
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> loads{0};
  MapCache cache(
      [&](const std::string&) -> base::Result<MapPtr> {
        ++loads;
        std::unique_lock<std::mutex> lock(mu);
        // Holds the load open so that other threads can meet it unfinished. The time limit keeps a
        // failing test from hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        return MapPtr(std::make_shared<mapnik::Map>());
      },
      4);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock.
  std::vector<const mapnik::Map*> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto m = cache.Get(a);
      got[i] = m ? m->get() : nullptr;
    });
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    // Threads that come after the release find the finished entry, so the count is 1 whichever way
    // they are scheduled.
    release = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (auto* m : got) EXPECT_EQ(m, got[0]);
  // Without this, eight failed calls would pass as equal null pointers.
  EXPECT_NE(got[0], nullptr);
}

}  // namespace
}  // namespace quorbel::cmd::mapnikplugin
