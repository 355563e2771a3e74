/*
 * Starts a headless Chromium with two pipes and talks DevTools JSON over them. Call numbers a
 * command, writes it through send and sleeps on changed_ until the answer with its number turns
 * up. Start gives each browser a thread running readLoop, which splits the incoming bytes into
 * messages and files them as answers by id or as queued events. OpenPage, Evaluate and Screenshot
 * are built on Call and need a running reader, while WaitEvent takes from the event queue. The
 * mutex mu_ guards nextId_, answers_, events_ and gone_.
 */
#include "browser/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "render/base64.h"
#include "render/child_process.h"
#include "render/exec_lookup.h"

// Handed to posix_spawn so that the browser inherits the environment of this process.
extern "C" char** environ;

namespace quorbel::browser {

namespace {

// Events kept for WaitEvent; a page that logs without end must not fill
// the memory of a test that never asks for its events.
constexpr size_t kMaxEvents = 20000;

// A descriptor above the ones the child is given, close-on-exec.
int highFd(int fd) {
  // F_DUPFD_CLOEXEC picks the lowest free descriptor that is at least 10, which leaves 0 to 4 free
  // for the child's own set.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

}  // namespace

std::optional<std::string> FindChromium() {
  // An empty setting counts as unset and falls through to the search path; a non-empty one is
  // final, even when it is not executable.
  if (const char* set = std::getenv("QUORBEL_CHROMIUM"); set && *set) {
    if (::access(set, X_OK) == 0) return std::string(set);
    return std::nullopt;
  }
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (auto path = render::LookPath(name)) return *path;
  }
  return std::nullopt;
}

std::vector<std::string> chromiumArgs(const std::string& program, const std::string& profileDir,
                                      int width, int height, bool root) {
  std::vector<std::string> args{
      program,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--hide-scrollbars",
      "--user-data-dir=" + profileDir,
      "--remote-debugging-pipe",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  if (root) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

base::Result<std::unique_ptr<Chromium>> Chromium::Start(const std::string& program,
                                                        const std::string& profileDir, int width,
                                                        int height) {
  int commands[2], answers[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return base::Error::OS("pipe", "", errno);
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    // Saved first, because the close calls may overwrite errno.
    int e = errno;
    ::close(commands[0]);
    ::close(commands[1]);
    return base::Error::OS("pipe", "", e);
  }
  // The child's copies go to 3 and 4 one after the other. If answers[1] were itself 3, copying
  // commands[0] there would replace it before it reached 4.
  for (int* fd : {&commands[0], &commands[1], &answers[0], &answers[1]}) *fd = highFd(*fd);

  std::vector<std::string> args =
      chromiumArgs(program, profileDir, width, height, ::geteuid() == 0);
  // argv points into the strings of args, so args must stay unchanged until posix_spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = profileDir + "/chromium.log";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so descriptor 1 is already the log when 2
  // becomes a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // dup2 clears close-on-exec on the copy, so 3 and 4 survive the exec while the high-numbered
  // pipe ends close by themselves.
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a browser that will not close is
  // stopped with all of its helper processes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and does not search PATH, so
  // program has to be a path.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(commands[0]);
  ::close(answers[1]);
  // The parent has closed its copies of the child's ends by now. Had it kept answers[1], the
  // reader would never see end of file after the browser exits.
  if (rc != 0) {
    ::close(commands[1]);
    ::close(answers[0]);
    return base::Error::OS("start", program, rc);
  }

  // The constructor is private, which rules out make_unique. Once the fields are set, the
  // destructor is responsible for the process, both descriptors and the thread.
  std::unique_ptr<Chromium> c(new Chromium());
  c->pid_ = pid;
  c->toBrowser_ = commands[1];
  c->fromBrowser_ = answers[0];
  // The thread holds a bare pointer. It stays valid because the object lives on the heap, cannot
  // be copied, and joins the thread before it is destroyed.
  c->reader_ = std::thread([p = c.get()] { p->readLoop(); });
  return c;
}

// The order matters: Browser.close needs the reader alive to receive its answer, and fromBrowser_
// may be closed only after the join, or the reader could poll a descriptor number that has been
// reused.
Chromium::~Chromium() {
  if (toBrowser_ >= 0) {
    Call("Browser.close", json::object(), "", std::chrono::seconds(5));
    ::close(toBrowser_);
  }
  if (pid_ > 0) {
    // A negative pid makes kill address the whole process group, which the spawn attributes made
    // equal to the browser's pid. The waitpid after it reaps the killed browser.
    if (!render::waitChildUntil(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

void Chromium::readLoop() {
  std::string pending;
  char buf[65536];
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (gone_) return;
    }
    pollfd p{fromBrowser_, POLLIN, 0};
    // The timeout of 200 ms bounds how long the destructor waits in join, since gone_ is looked at
    // once per round.
    int ready = ::poll(&p, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    ssize_t n = ready > 0 ? ::read(fromBrowser_, buf, sizeof buf) : -1;
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file, meaning the browser has closed its end; a failed poll arrives here as
    // -1.
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    size_t start = 0;
    // One read may hold several messages or part of one. With two complete messages and the
    // beginning of a third, the loop runs twice and leaves start at the third, whose bytes wait in
    // pending for the next read.
    for (size_t nul; (nul = pending.find('\0', start)) != std::string::npos; start = nul + 1) {
      json message =
          json::parse(pending.begin() + long(start), pending.begin() + long(nul), nullptr, false);
      // With exceptions switched off, text that is not JSON parses to a discarded value and is
      // skipped.
      if (message.is_discarded()) continue;
      std::lock_guard<std::mutex> lock(mu_);
      // Answers carry the id of their command; events have none.
      if (message.contains("id")) {
        // An answer without a usable id (to a message the browser could
        // not read) wakes no caller; theirs time out.
        if (message["id"].is_number_integer()) {
          const int64_t id = message["id"].get<int64_t>();
          answers_[id] = std::move(message);
        } else {
          std::fprintf(stderr, "devtools: %s\n", message.dump().c_str());
        }
      } else {
        if (events_.size() == kMaxEvents) events_.pop_front();
        events_.push_back(std::move(message));
      }
      // Callers waiting for different ids and for events share one condition variable, so all must
      // wake and check for themselves.
      changed_.notify_all();
    }
    pending.erase(0, start);
  }
  // Wakes the waiting callers at once when the pipe ends, so they fail without sitting out their
  // time limits.
  std::lock_guard<std::mutex> lock(mu_);
  gone_ = true;
  changed_.notify_all();
}

base::Status Chromium::send(const json& message) {
  // The NUL ends the message for the browser. A pipe may accept only part of a long text, so the
  // loop goes on from done.
  std::string text = message.dump() + '\0';
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = render::writeNoSignal(toBrowser_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Error::OS("write", "devtools pipe", errno);
    done += size_t(n);
  }
  return std::nullopt;
}

base::Result<json> Chromium::Call(const std::string& method, json params,
                                  const std::string& session, std::chrono::milliseconds limit) {
  int64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The lock is released before send. Were it held during a blocked write, the reader could not
    // file messages, and the browser could in turn block on its full answer pipe.
    id = nextId_++;
  }
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (auto err = send(message)) return *err;

  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is tested before sleeping, so an answer that came between send and this line is
  // not missed.
  const bool answered = changed_.wait_for(lock, limit, [&] { return gone_ || answers_.count(id); });
  auto it = answers_.find(id);
  // An answer that is already filed is still returned after the browser has gone.
  if (!answered || it == answers_.end()) {
    return base::Error(method + ": " + (gone_ ? "the browser is gone" : "no answer in time"));
  }
  json answer = std::move(it->second);
  answers_.erase(it);
  if (answer.contains("error")) return base::Error(method + ": " + answer["error"].dump());
  return answer.value("result", json::object());
}

base::Result<std::string> Chromium::OpenPage(const std::string& url) {
  auto target = Call("Target.createTarget", {{"url", "about:blank"}});
  if (!target) return target.error();
  // With flatten, messages of the session travel on the same pipe marked by a top-level sessionId,
  // the field Call sets.
  auto attached =
      Call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}});
  if (!attached) return attached.error();
  std::string session = (*attached)["sessionId"].get<std::string>();
  // Enabled before navigating, so that the events of the page's own loading are reported too.
  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    if (auto r = Call(domain, json::object(), session); !r) return r.error();
  }
  auto nav = Call("Page.navigate", {{"url", url}}, session);
  if (!nav) return nav.error();
  // A failed navigation, such as an unknown host, comes back as an ordinary result with errorText.
  // Success does not mean the page has loaded; callers wait for an event to learn that.
  if (nav->contains("errorText")) return base::Error("navigate " + url + ": " + nav->dump());
  return session;
}

base::Result<json> Chromium::Evaluate(const std::string& session, const std::string& expression) {
  auto r =
      Call("Runtime.evaluate",
           {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
  if (!r) return r.error();
  if (r->contains("exceptionDetails")) {
    return base::Error("evaluate: " + (*r)["exceptionDetails"].dump());
  }
  // An expression yielding undefined has no value field and gives JSON null; "1+1" gives 2.
  return (*r)["result"].value("value", json());
}

base::Result<std::string> Chromium::Screenshot(const std::string& session) {
  auto r = Call("Page.captureScreenshot", {{"format", "png"}}, session);
  if (!r) return r.error();
  auto bytes = render::base64Decode((*r).value("data", ""));
  if (!bytes) return base::Error("Page.captureScreenshot: data is not base64");
  return std::move(*bytes);
}

// Useful just before an action, so that a later WaitEvent cannot match an event from before it.
void Chromium::ClearEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
}

// match runs with mu_ held, so it must not call back into this object, which would deadlock. A
// matching event leaves the queue and is handed to one waiter only.
std::optional<json> Chromium::WaitEvent(const std::function<bool(const json&)>& match,
                                        std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  size_t seen = 0;
  while (true) {
    for (; seen < events_.size(); ++seen) {
      if (match(events_[seen])) {
        json e = std::move(events_[seen]);
        events_.erase(events_.begin() + long(seen));
        return e;
      }
    }
    // Tested after the scan, so events that arrived before the browser ended can still be found.
    if (gone_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    // Events may have been dropped from the front meanwhile.
    if (seen > events_.size()) seen = 0;
  }
}

}  // namespace quorbel::browser
