/*
 * Runs the watcher on real files in a temporary directory and checks which events and errors come
 * out of its two queues. The fixture gives a test its own directory and one open Watcher, and its
 * until method reads the event queue up to a wanted event, handing back what came before it as
 * well. So a test adds a path, changes the file with a system call or a stream, and then inspects
 * the returned events. A path must be added before it is changed, because a watch reports only
 * what happens after it is set. The last two tests leave the event queue unread on purpose, to
 * fill it and the kernel's queue behind it.
 */
#include "builder/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/path.h"

namespace quorbel::builder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a lost event ever waits this long.
constexpr auto kLong = 10s;

std::string describe(const Event& e) { return e.Name + " " + OpsString(e.Ops); }

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorbel-watcher-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so dir_ is set only after it has succeeded.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto w = Watcher::New();
    ASSERT_TRUE(w) << w.error().text();
    w_ = std::move(*w);
  }
  void TearDown() override {
    // w_ is null when SetUp stopped early or when a test has moved the watcher out.
    if (w_) w_->Close();
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) { return base::Join({dir_, name}); }
  std::string write(const std::string& name, const std::string& text = "x") {
    std::string p = path(name);
    fs::create_directories(fs::path(p).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before the caller goes on. An existing file is truncated.
    std::ofstream(p) << text;
    return p;
  }

  // Events up to and including the first one on want with the operation op;
  // empty when none came.
  std::vector<Event> until(const std::string& want, Op op) {
    std::vector<Event> seen;
    auto deadline = std::chrono::steady_clock::now() + kLong;
    while (std::chrono::steady_clock::now() < deadline) {
      // Receiving in slices of 100 ms lets the loop look at the deadline even when no event
      // arrives. Events after the wanted one stay in the queue for the next call.
      auto e = w_->Events()->RecvFor(100ms);
      if (!e) continue;
      seen.push_back(*e);
      if (e->Name == want && e->Has(op)) return seen;
    }
    // A timeout is recorded as a failure here, so a caller that merely loops over the empty result
    // still fails.
    ADD_FAILURE() << "no " << OpsString(static_cast<uint32_t>(op)) << " event on " << want;
    return {};
  }

  std::string dir_;
  std::unique_ptr<Watcher> w_;
};

struct opCase {
  const char* name;
  bool watchDir;  // watch the directory instead of the file
  std::function<void(const std::string& file)> act;
  // The value "file" is a marker and not a name: the test replaces it with the full path of f.mss.
  std::string eventOn;  // "file", or the name below the directory
  Op op;
};

TEST_F(WatcherTest, ReportsEachKindOfOperation) {
  const opCase cases[] = {
      {"append", false, [](const std::string& f) { std::ofstream(f, std::ios::app) << "more"; },
       "file", Op::Write},
      {"truncate", false, [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 0), 0); },
       "file", Op::Write},
      {"chmod", false, [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0600), 0); }, "file",
       Op::Chmod},
      {"touch", false,
       [](const std::string& f) { ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), nullptr, 0), 0); },
       "file", Op::Chmod},
      {"unlink", false, [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); }, "file",
       Op::Remove},
      {"rename away", false,
       [](const std::string& f) { ASSERT_EQ(::rename(f.c_str(), (f + ".old").c_str()), 0); },
       "file", Op::Rename},
      {"create in dir", true,
       [](const std::string& f) {
         std::ofstream(base::Join({base::Dir(f), "new.mss"})) << "x";
       },
       "new.mss", Op::Create},
      {"unlink in dir", true, [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); },
       "f.mss", Op::Remove},
      {"rename in dir", true,
       [](const std::string& f) {
         ASSERT_EQ(::rename(f.c_str(), base::Join({base::Dir(f), "g.mss"}).c_str()), 0);
       },
       "f.mss", Op::Rename},
      {"rename into dir", true,
       [](const std::string& f) {
         // The file is made one level above the watched directory. For case9 it is outside.mss in
         // dir_ itself, so the watch on dir_/case9 sees nothing but the arrival of moved.mss.
         std::string outside = base::Join({base::Dir(base::Dir(f)), "outside.mss"});
         std::ofstream(outside) << "x";
         ASSERT_EQ(::rename(outside.c_str(), base::Join({base::Dir(f), "moved.mss"}).c_str()), 0);
       },
       "moved.mss", Op::Create},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Watcher::New();
    ASSERT_TRUE(w);
    // A fresh watcher and a subdirectory of its own for a case keep late events of the previous
    // case out of this one.
    w_ = std::move(*w);
    std::string sub = "case" + std::to_string(n++);
    std::string file = write(sub + "/f.mss");
    std::string watched = c.watchDir ? base::Dir(file) : file;
    // Add returns an error or nothing, so a false result means the watch is set.
    ASSERT_FALSE(w_->Add(watched));
    c.act(file);
    // For "create in dir", the seventh case, this gives dir_/case6/new.mss; for "append" it is the
    // watched file, dir_/case0/f.mss.
    std::string want = c.eventOn == "file" ? file : base::Join({base::Dir(file), c.eventOn});
    for (const Event& e : until(want, c.op)) {
      // A watch on a single file may report that file alone, also in the events before the wanted
      // one. A directory watch may name other entries, so those are not checked.
      if (!c.watchDir) {
        EXPECT_EQ(e.Name, file) << describe(e);
      }
    }
    w_->Close();
  }
}

TEST_F(WatcherTest, NamesEventsByTheCleanedPath) {
  std::string file = write("sub/f.mss");
  // The path is added with a "./" and a doubled slash, yet the event must carry the plain joined
  // path, which is what until compares with.
  ASSERT_FALSE(w_->Add(dir_ + "/./sub//f.mss"));
  std::ofstream(file, std::ios::app) << "y";
  EXPECT_FALSE(until(file, Op::Write).empty());
}

TEST_F(WatcherTest, ARemovedFileIsWatchedOnlyWhenAddedAgain) {
  std::string file = write("f.mss");
  std::string other = write("other.mss");
  ASSERT_FALSE(w_->Add(file));
  ASSERT_FALSE(w_->Add(other));
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_FALSE(until(file, Op::Remove).empty());

  // Replaced by a new file: nothing from it until it is added again. The
  // write to the other file shows that everything before it was delivered.
  write("f.mss", "new");
  std::ofstream(file, std::ios::app) << "unseen";
  std::ofstream(other, std::ios::app) << "seen";
  for (const Event& e : until(other, Op::Write)) EXPECT_NE(e.Name, file) << describe(e);

  // The path now leads to the new file, so this sets a fresh watch on it.
  ASSERT_FALSE(w_->Add(file));
  std::ofstream(file, std::ios::app) << "seen";
  EXPECT_FALSE(until(file, Op::Write).empty());
}

TEST_F(WatcherTest, AddFailsForAMissingPathAndAfterClose) {
  std::string missing = path("nothing.mml");
  auto err = w_->Add(missing);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  EXPECT_EQ(err->text(), "watch " + missing + ": no such file or directory");

  std::string file = write("f.mss");
  w_->Close();
  // A second Close must do no harm; TearDown adds a third.
  w_->Close();
  // The file exists, so the error can come only from the watcher being closed.
  EXPECT_TRUE(w_->Add(file));
}

// The reading task waits on the full queue with the second event; Close must
// still end it.
TEST_F(WatcherTest, CloseReturnsWhileAnEventWaitsOnAFullQueue) {
  std::string file = write("f.mss");
  ASSERT_FALSE(w_->Add(file));
  std::ofstream(file, std::ios::app) << "1";
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::ofstream(file, std::ios::app) << "2";
  // Wait until the reader has filled the queue; it is then handing over the
  // next event, with nobody to take it.
  auto deadline = std::chrono::steady_clock::now() + kLong;
  while (true) {
    Event probe;
    // A probe that is accepted shows that the queue still had room, so one entry is taken out
    // again before the next try. A refused probe means the queue is full.
    if (!w_->Events()->TrySend(probe)) break;
    ASSERT_TRUE(w_->Events()->TryRecv());
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no event arrived";
    std::this_thread::sleep_for(1ms);
  }
  // The thread shares ownership of the watcher, so it stays valid even if the test gives up
  // waiting. Moving it out also leaves w_ null, and TearDown skips its Close.
  std::shared_ptr<Watcher> shared(std::move(w_));
  auto closed = std::make_shared<Signal>();
  // The thread is detached because joining a hung Close would hang the test as well; the signal
  // reports the end instead.
  std::thread([shared, closed] {
    shared->Close();
    closed->Close();
  }).detach();
  EXPECT_TRUE(closed->WaitFor(kLong)) << "Close hung on the full queue";
}

// With nobody reading, the kernel's queue fills up; the overflow reaches the
// errors queue once the events are read.
TEST_F(WatcherTest, KernelQueueOverflowIsReportedAsAnError) {
  long limit = 0;
  // The limit stays 0 when the file cannot be read, and the test is then skipped.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "inotify queue limit unknown or too large";
  std::string file = write("f.mss");
  ASSERT_FALSE(w_->Add(file));
  // A raw descriptor has no buffer, so one call to write is one change to the file.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // Alternating operations: the kernel merges an event only with an equal one
  // just before it.
  for (long i = 0; i < limit; ++i) {
    ASSERT_EQ(::write(fd, "x", 1), 1);
    // A round makes two events, so limit rounds offer twice what the kernel queue holds: 32768
    // events for a limit of 16384.
    ASSERT_EQ(::fchmod(fd, (i % 2) ? 0600 : 0644), 0);
  }
  ::close(fd);

  auto events = w_->Events();
  auto errors = w_->Errors();
  Selector sel({events.get(), errors.get()});
  auto deadline = std::chrono::steady_clock::now() + 4 * kLong;
  long drained = 0;
  while (true) {
    // The mark is taken before both queues are tried, so that something arriving between the tries
    // and the wait is not slept through.
    uint64_t m = sel.Mark();
    if (auto err = errors->TryRecv()) {
      EXPECT_EQ(err->text(), "watcher queue overflow: events were lost");
      break;
    }
    if (events->TryRecv()) {
      ++drained;
      continue;
    }
    // The wait is reached only with both queues empty, and a false result means the deadline has
    // passed.
    ASSERT_TRUE(sel.WaitUntil(m, deadline)) << "no overflow error after " << drained << " events";
  }
  EXPECT_GT(drained, 0);
}

}  // namespace
}  // namespace quorbel::builder
