/*
 * Resolves file names by trying candidate paths on disk. A lookup has two steps: search returns
 * the first path that exists, and shape turns that result into the answer and records the name if
 * nothing was found. Fonts try several file names, and images keep their answers until a setter
 * that affects them clears the cache.
 */
#include "config/lookup_locator.h"

#include <sys/stat.h>

#include "base/path.h"

namespace quorbel::config {

namespace {

// Files and directories alike count: the platform answers a status.
bool exists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Keeps empty parts: "A  B" gives "A", "" and "B", and an empty string gives one empty part, so
// the result has at least one element.
std::vector<std::string> splitBlanks(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t blank = s.find(' ', start);
    if (blank == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, blank - start));
    start = blank + 1;
  }
}

}  // namespace

std::vector<std::string> fontVariations(const std::string& face, const std::string& suffix) {
  std::vector<std::string> parts = splitBlanks(face);
  auto run = [&](size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += parts[i];
    return s;
  };
  const size_t n = parts.size();
  std::vector<std::string> out;
  out.push_back(run(0, n) + suffix);
  for (size_t i = 1; i < n; ++i) out.push_back(run(0, i) + "-" + run(i, n) + suffix);
  // Drops the last word, so "Open Sans" also tries Open.ttf. A single word is skipped, as only the
  // suffix would remain.
  if (n >= 2) out.push_back(run(0, n - 1) + suffix);
  return out;
}

std::optional<std::string> LookupLocator::search(const std::string& name,
                                                 const std::vector<std::string>& dirs) const {
  if (base::IsAbs(name)) {
    std::string p = base::Clean(name);
    if (exists(p)) return p;
  }
  // An absolute name is also tried below every directory, as joined text.
  for (const auto& d : dirs) {
    std::string p = base::Join({d, name});
    if (exists(p)) return p;
  }
  // The base directory comes last, so a match in a listed directory wins.
  std::string p = base::Join({baseDir_, name});
  if (exists(p)) return p;
  return std::nullopt;
}

std::string LookupLocator::shape(const std::optional<std::string>& found, const std::string& name) {
  std::string answer;
  if (found) {
    auto abs = base::Abs(*found);
    // If no absolute path can be formed, the path is used as found.
    answer = abs ? *abs : *found;
  } else {
    missing_.insert(name);
    answer = name;
  }
  if (relative_) {
    // Stays as it is when no lexical path leads there (one of the two
    // absolute and the other not).
    if (auto rel = base::Rel(outDir_, answer)) answer = *rel;
    return answer;
  }
  // In practice this places missing relative names below the output directory: gone.shp becomes
  // out/gone.shp.
  if (!base::IsAbs(answer)) answer = base::Join({outDir_, answer});
  return answer;
}

std::string LookupLocator::find(const std::string& name, const std::vector<std::string>& dirs) {
  return shape(search(name, dirs), name);
}

std::string LookupLocator::Shape(const std::string& name) { return find(name, shapeDirs_); }
std::string LookupLocator::SQLite(const std::string& name) { return find(name, sqliteDirs_); }
std::string LookupLocator::Image(const std::string& name) {
  // An entry is inserted before the search, so one map lookup serves both cases. The iterator
  // stays valid because shape does not touch the cache.
  auto [it, fresh] = images_.try_emplace(name);
  if (fresh) it->second = shape(search(name, imageDirs_), name);
  return it->second;
}

std::string LookupLocator::Font(const std::string& face) {
  std::vector<std::string> candidates = fontVariations(face, ".ttf");
  for (const auto& c : candidates) {
    // Uses search instead of find so that candidates that fail are not recorded as missing. The
    // name order outranks the directory order.
    if (auto found = search(c, fontDirs_)) return shape(found, c);
  }
  // Nothing matched, so the first candidate alone is recorded and answered.
  return find(candidates.front(), fontDirs_);
}

mml::PostGIS LookupLocator::PostGIS(const mml::PostGIS& project) {
  mml::PostGIS out = project;
  if (!pgConfig_) return out;
  // An empty configured value counts as not set, so the configuration cannot blank out a project's
  // setting.
  auto take = [](std::string& field, const std::string& configured) {
    if (!configured.empty()) field = configured;
  };
  take(out.Host, pgConfig_->Host);
  take(out.Port, pgConfig_->Port);
  take(out.Database, pgConfig_->Database);
  take(out.Username, pgConfig_->Username);
  take(out.Password, pgConfig_->Password);
  take(out.SRID, pgConfig_->SRID);
  return out;
}

std::vector<std::string> LookupLocator::MissingFiles() const {
  return std::vector<std::string>(missing_.begin(), missing_.end());
}

}  // namespace quorbel::config
