#include "base/file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quorbel::base {

Result<std::string> ReadFile(const std::string& path) {
  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error::OS("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Error::OS("read", path, e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::OS("read", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("read " + path + ": not a regular file");
  }
  const Error tooLarge("read " + path + ": larger than 64 MiB");
  if (static_cast<unsigned long long>(st.st_size) > kMaxInputSize) {
    ::close(fd);
    return tooLarge;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  // The size read at the start is no bound: a file may grow while it is
  // read, and files of /proc give 0.
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error::OS("read", path, e);
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxInputSize) {
      ::close(fd);
      return tooLarge;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

// The permission bits a newly created file gets: 0666 less the umask, read
// without changing the umask, which other threads may rely on meanwhile.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
      return static_cast<mode_t>(0666 & ~mask);
    }
  }
  return 0644;
}

// Where output for path goes: the file a rename must replace (the last
// target of a chain of symbolic links, so that the links keep pointing at
// the new file), or the path to open in place.
struct outputTarget {
  std::string path;
  bool inPlace = false;
};

constexpr long kProcSuperMagic = 0x9fa0;

// Directory and last element of a path as written: link texts are joined to
// them unchanged, so that ".." is left to the system, which knows whether
// the directory before it was itself a link.
std::string rawDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string rawBase(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool inProc(const std::string& path) {
  struct statfs fs;
  return ::statfs(rawDir(path).c_str(), &fs) == 0 && fs.f_type == kProcSuperMagic;
}

// The path with its directory made canonical, so that the temporary file
// and the rename land where the links lead.
std::string canonicalDir(const std::string& path) {
  char* real = ::realpath(rawDir(path).c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return (out == "/" ? "" : out) + "/" + rawBase(path);
}

Result<outputTarget> findTarget(const std::string& path) {
  std::string p = path;
  // As many links as the kernel follows before it gives up with ELOOP.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      // Nothing there yet (or a path whose creation reports the failure).
      return outputTarget{canonicalDir(p), false};
    }
    if (S_ISREG(st.st_mode)) return outputTarget{canonicalDir(p), false};
    // Written in place, a style would overwrite the start of a disk.
    if (S_ISBLK(st.st_mode)) return Error("open " + path + ": is a block device");
    if (!S_ISLNK(st.st_mode)) return outputTarget{path, true};
    // The links of /proc (/proc/self/fd/1 behind /dev/stdout) name open
    // files, pipes and sockets rather than paths: written through.
    if (inProc(p)) return outputTarget{path, true};
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n < 0) return Error::OS("open", path, errno);
    link.resize(static_cast<size_t>(n));
    p = !link.empty() && link.front() == '/' ? link : rawDir(p) + "/" + link;
  }
  return Error::OS("open", path, ELOOP);
}

// The temporary files of uncommitted AtomicFiles, for the signal handler.
// Fixed storage, because the handler may neither allocate nor take a lock;
// a file that finds no free slot is only not removed on a signal.
constexpr int kSlots = 16;
struct tmpSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 names a file
  char path[PATH_MAX];
};
tmpSlot tmpSlots[kSlots];

int registerTmp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (tmpSlots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(tmpSlots[i].path, path.c_str(), path.size() + 1);
      tmpSlots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void unregisterTmp(int slot) {
  if (slot >= 0) tmpSlots[slot].state.store(0);
}

extern "C" void removeTmpAndDie(int sig) {
  for (tmpSlot& s : tmpSlots) {
    if (s.state.load() == 2) ::unlink(s.path);
  }
  // The handler was reset on entry: the signal, delivered again once the
  // handler returns, ends the process with its usual status.
  ::raise(sig);
}

}  // namespace

Status WriteAll(int fd, std::string_view text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::OS("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

AtomicFile::AtomicFile(std::string path, std::string target, std::string tmp, int fd)
    : path_(std::move(path)),
      target_(std::move(target)),
      tmp_(std::move(tmp)),
      fd_(fd),
      slot_(tmp_.empty() ? -1 : registerTmp(tmp_)) {}

Result<std::unique_ptr<AtomicFile>> AtomicFile::Create(const std::string& path) {
  auto target = findTarget(path);
  if (!target) return target.error();
  if (target->inPlace) {
    // No O_CREAT: whatever is there is written, nothing is made; O_TRUNC
    // matters only for a regular file behind a /proc link.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Error::OS("open", path, errno);
    return std::unique_ptr<AtomicFile>(new AtomicFile(path, path, "", fd));
  }
  const std::string& file = target->path;
  std::string tmp = rawDir(file) + "/." + rawBase(file) + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Error::OS("open", path, errno);
  // mkostemp creates the file for its owner only: keep the mode of the file
  // being replaced, or give the one a new file would get.
  struct stat st;
  ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode());
  return std::unique_ptr<AtomicFile>(new AtomicFile(path, file, std::move(tmp), fd));
}

AtomicFile::~AtomicFile() {
  if (!synced_) ::close(fd_);
  if (!done_ && !InPlace()) ::unlink(tmp_.c_str());
  unregisterTmp(slot_);
}

Status AtomicFile::Write(std::string_view text) {
  if (!err_ && (done_ || synced_)) err_ = Error("write " + path_ + ": file already committed");
  if (!err_) err_ = WriteAll(fd_, text, path_);
  return err_;
}

Status AtomicFile::Sync() {
  if (err_ || synced_) return err_;
  synced_ = true;
  // The data must be on disk before the rename makes it the file; a pipe or
  // a device has no disk to wait for.
  if (!InPlace() && ::fsync(fd_) != 0) err_ = Error::OS("write", path_, errno);
  if (::close(fd_) != 0 && !err_) err_ = Error::OS("close", path_, errno);
  return err_;
}

Status AtomicFile::Commit() {
  if (err_) return err_;
  if (done_) return std::nullopt;
  if (!Sync() && !InPlace() && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    err_ = Error::OS("rename", path_, errno);
  }
  done_ = true;
  if (err_ && !InPlace()) ::unlink(tmp_.c_str());
  return err_;
}

Status CommitTogether(std::initializer_list<AtomicFile*> files) {
  for (AtomicFile* f : files) {
    if (auto err = f->Sync()) return err;
  }
  for (AtomicFile* f : files) {
    if (auto err = f->Commit()) return err;
  }
  return std::nullopt;
}

Status WriteParts(AtomicFile& file, const TextMaker& make) {
  std::string text;
  // A failed part stays the file's answer; the rest is made and dropped.
  make(text, [&](std::string& part) {
    file.Write(part);
    part.clear();
  });
  return file.Write(text);
}

Status WriteFileInParts(const std::string& path, const TextMaker& make) {
  auto file = AtomicFile::Create(path);
  if (!file) return file.error();
  if (auto err = WriteParts(**file, make)) return err;
  return (*file)->Commit();
}

bool WriteInParts(std::ostream& out, const TextMaker& make) {
  std::string text;
  auto put = [&](std::string& part) {
    out.write(part.data(), static_cast<std::streamsize>(part.size()));
    part.clear();
  };
  make(text, put);
  put(text);
  out.flush();
  return static_cast<bool>(out);
}

Status WriteFileAtomically(const std::string& path, const std::string& text) {
  auto file = AtomicFile::Create(path);
  if (!file) return file.error();
  if (auto err = (*file)->Write(text)) return err;
  return (*file)->Commit();
}

void HandleOutputSignals() {
  struct sigaction sa {};
  sa.sa_handler = removeTmpAndDie;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM}) ::sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quorbel::base
