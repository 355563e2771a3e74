/*
 * Resolves a program name to a path: LookPath supplies the PATH variable, lookPathIn splits it and
 * builds candidates, and isExecutableFile accepts the first that fits. No result is cached, so
 * each call looks at the file system again.
 */
#include "render/exec_lookup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/path.h"
#include "base/text.h"

namespace quorbel::render {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // One execute bit of the three is enough, whether or not it applies to our user; stat follows
  // links.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

base::Result<std::string> lookPathIn(std::string_view file, std::string_view dirs) {
  if (file.find('\0') != std::string_view::npos) {
    return base::Error("exec: " + base::Quote(file) + ": invalid program name");
  }
  if (file.find('/') != std::string_view::npos) {
    std::string path(file);
    if (isExecutableFile(path)) return path;
    return base::Error("exec: " + base::Quote(file) + ": not an executable file");
  }
  if (!file.empty()) {
    size_t i = 0;
    // For "/a:/b" i takes the values 0 and 3, then 6, past the size 5, which ends the loop.
    while (i <= dirs.size()) {
      size_t j = dirs.find(':', i);
      if (j == std::string_view::npos) j = dirs.size();
      std::string_view dir = dirs.substr(i, j - i);
      i = j + 1;
      if (!base::IsAbs(dir)) continue;
      std::string path = base::Join({dir, file});
      if (isExecutableFile(path)) return path;
    }
  }
  return base::Error("exec: " + base::Quote(file) + ": executable file not found in $PATH");
}

base::Result<std::string> LookPath(std::string_view file) {
  const char* dirs = std::getenv("PATH");
  // An unset PATH counts as empty; a string_view cannot be built from null.
  return lookPathIn(file, dirs ? dirs : "");
}

}  // namespace quorbel::render
