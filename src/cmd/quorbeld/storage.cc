/*
 * Reads, stores and lists the project files below the styles directory. serveProjectFile turns the
 * route variable into an absolute file name and rejects one that leads outside before it looks at
 * the method. A POST then goes through writeCheckedMML or writeCheckedJSON, which differ only in
 * the check they hand to writeCheckedFile. Errors come back as values and become internal-error
 * answers in the two route functions.
 */
#include "cmd/quorbeld/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "base/log.h"
#include "base/path.h"
#include "cmd/quorbeld/projects.h"
#include "http/files.h"
#include "maps/handler.h"
#include "maps/paths.h"
#include "mml/mml.h"

namespace quorbel::quorbeld {

namespace {

// A non-negative 31-bit number from the process-wide source.
uint32_t random31() {
  // Handlers may run on several threads and the generator is not thread-safe, hence the lock.
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> l(mu);
  return static_cast<uint32_t>(gen() & 0x7fffffffu);
}

std::string hex(uint32_t v) {
  char buf[16];
  // No leading zeros: 255 gives "ff" and 0 gives "0". Eight digits at most, so the buffer is
  // ample.
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

base::Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // write may take only part of the data; the loop drops what was taken and continues. Empty
    // data succeeds without a call.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::OS("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

base::Status writeCheckedFile(std::string_view body, const std::string& target,
                              const fileChecker& check) {
  // Beside the target, so that the rename stays within one file system and replaces the file in a
  // single step.
  const std::string tmp = target + ".tmp-" + hex(random31());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return base::Error::OS("open", tmp, errno);
  // Once the rename has happened the name is gone and this does nothing.
  struct Remove {
    // Declared after the open, so a failed open removes nothing; tmp is declared earlier and
    // outlives this reference.
    const std::string& path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{tmp};

  // The first error is kept and returned only after the close, so the descriptor is released
  // either way.
  base::Status err = writeAll(fd, body, tmp);
  // On disk before it can replace the stored file, so a crash right after
  // the rename never leaves an empty project behind.
  if (!err && ::fsync(fd) != 0) err = base::Error::OS("sync", tmp, errno);
  ::close(fd);
  if (err) return err;

  // The check reads the file back rather than body, so it judges the content that will be renamed
  // into place.
  std::ifstream in(tmp, std::ios::binary);
  if (!in) return base::Error::OS("open", tmp, errno);
  if (auto refused = check(in)) return refused;

  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    return base::Error::OS("rename", tmp + " " + target, errno);
  }
  return std::nullopt;
}

base::Status writeCheckedMML(std::string_view body, const std::string& target) {
  return writeCheckedFile(body, target, [](std::istream& in) -> base::Status {
    // Only success counts; the parsed project is dropped and the uploaded bytes are stored
    // unchanged.
    auto parsed = mml::Parse(in);
    if (!parsed) return parsed.error();
    return std::nullopt;
  });
}

base::Status writeCheckedJSON(std::string_view body, const std::string& target) {
  return writeCheckedFile(body, target, [](std::istream& in) -> base::Status {
    nlohmann::json v;
    try {
      // One value is read; whatever follows it stays unread.
      in >> v;
    } catch (const nlohmann::json::exception& e) {
      return base::Error(e.what());
    }
    if (!v.is_object() && !v.is_null()) {
      return base::Error(std::string("json: cannot unmarshal ") + v.type_name() +
                         " into a settings object");
    }
    return std::nullopt;
  });
}

void serveProjectFile(const std::string& stylesDir, const std::string& suffix,
                      http::Request& request, http::Response& response) {
  const std::string var = request.Var("path");
  auto abs = base::Abs(base::Join({stylesDir, var}));
  if (!abs) return maps::internalError(response, request, abs.error().text());
  // The suffix is added after the path has been cleaned, so an empty variable names "styles.mml"
  // beside the directory. That is why the full name is checked below.
  const std::string file = *abs + suffix;
  // A NUL would end the name early in the system calls, so the file opened would differ from the
  // one checked.
  if (var.find('\0') != std::string::npos || !maps::InsideDir(stylesDir, file)) {
    return http::NotFound(request, response);
  }

  if (request.method == "POST") {
    base::Status err = suffix == ".mml" ? writeCheckedMML(request.body, file)
                                        : writeCheckedJSON(request.body, file);
    if (err) return maps::internalError(response, request, err->text());
    response.status = 200;
    response.body.clear();
    return;
  }

  if (suffix == ".qbp") {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
      // Three is the length of "qbp": "/s/p.qbp" becomes "/s/p.mml".
      const std::string project = file.substr(0, file.size() - 3) + "mml";
      // The project needs its own check, as it may be a link leading out even when the settings
      // name stays inside.
      if (::stat(project.c_str(), &st) != 0 || !maps::InsideDir(stylesDir, project)) {
        return http::NotFound(request, response);
      }
      response.status = 200;
      response.headers.Set("Content-Type", "application/json");
      response.body = "{}\n";
      return;
    }
  }
  http::ServeFile(request, response, file);
}

void serveProjects(const std::string& stylesDir, http::Request& request, http::Response& response) {
  auto found = findProjects(stylesDir);
  if (!found) return maps::internalError(response, request, found.error().text());
  sortNewestFirst(*found);
  // Built before the response is touched, so an exception leaves no half-filled answer.
  std::string body;
  try {
    body = projectsJSON(*found);
  } catch (const std::exception& e) {
    return maps::internalError(response, request, e.what());
  }
  response.headers.Set("Content-Type", "application/json");
  response.status = 200;
  response.body = std::move(body);
}

}  // namespace quorbel::quorbeld
