#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/path.h"

namespace quorbel::base {

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::OS("open", path, errno);
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error::OS("read", path, e);
    }
    if (n == 0) break;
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

// The file a rename must replace: the target of a symbolic link, so the
// link keeps pointing at the new file.
std::string renameTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

Status writeAll(int fd, std::string_view text, const std::string& path) {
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

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::Create(const std::string& path) {
  std::string target = renameTarget(path);
  std::string tmp = Dir(target) + "/." + Base(target) + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Error::OS("open", path, errno);
  // mkostemp creates the file for its owner only: keep the mode of the file
  // being replaced, or give the one a new file would get.
  struct stat st;
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode());
  return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(target), std::move(tmp), fd));
}

AtomicFile::~AtomicFile() {
  if (done_) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
}

Status AtomicFile::Write(std::string_view text) {
  if (!err_ && done_) err_ = Error("write " + path_ + ": file already committed");
  if (!err_) err_ = writeAll(fd_, text, path_);
  return err_;
}

Status AtomicFile::Commit() {
  if (err_) return err_;
  if (done_) return std::nullopt;
  done_ = true;
  // The data must be on disk before the rename makes it the file.
  if (::fsync(fd_) != 0) err_ = Error::OS("write", path_, errno);
  if (::close(fd_) != 0 && !err_) err_ = Error::OS("close", path_, errno);
  if (!err_ && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    err_ = Error::OS("rename", path_, errno);
  }
  if (err_) ::unlink(tmp_.c_str());
  return err_;
}

Status WriteFileInParts(const std::string& path, const TextMaker& make) {
  auto file = AtomicFile::Create(path);
  if (!file) return file.error();
  std::string text;
  // A failed part stays the file's answer; the rest is made and dropped.
  make(text, [&](std::string& part) {
    (*file)->Write(part);
    part.clear();
  });
  if (auto err = (*file)->Write(text)) return err;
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

}  // namespace quorbel::base
