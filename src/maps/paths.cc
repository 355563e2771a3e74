/*
 * Decides whether a path stays under a root directory by comparing the two twice, first as cleaned
 * absolute text and then with symbolic links resolved.
 */
#include "maps/paths.h"

#include <filesystem>
#include <system_error>

#include "base/path.h"

namespace quorbel::maps {

namespace {

bool lexicallyInside(const std::string& root, const std::string& path) {
  auto rel = base::Rel(root, path);
  if (!rel) return false;
  const std::string& r = *rel;
  // The slash matters: a file named "..a" is inside, while "../styles2" is not.
  return !(r == ".." || r.starts_with("../"));
}

}  // namespace

bool InsideDir(const std::string& root, const std::string& path) {
  if (root.find('\0') != std::string::npos || path.find('\0') != std::string::npos) return false;
  auto absRoot = base::Abs(root);
  auto absPath = base::Abs(path);
  if (!absRoot || !absPath) return false;
  if (!lexicallyInside(*absRoot, *absPath)) return false;
  std::error_code ec;
  // The root is resolved as well, since a root reached through a link would otherwise never match
  // its own files.
  std::filesystem::path realRoot = std::filesystem::weakly_canonical(*absRoot, ec);
  if (ec) return false;
  std::filesystem::path realPath = std::filesystem::weakly_canonical(*absPath, ec);
  if (ec) return false;
  return lexicallyInside(realRoot.string(), realPath.string());
}

}  // namespace quorbel::maps
