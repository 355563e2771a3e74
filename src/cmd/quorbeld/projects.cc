#include "cmd/quorbeld/projects.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "maps/paths.h"
#include "mml/mml.h"

namespace quorbel::quorbeld {

namespace {

// The names in a directory, sorted bytewise, "." and ".." left out.
base::Result<std::vector<std::string>> readDirNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return base::Error::OS("open", dir, errno);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::Error::OS("readdirent", dir, err);
  std::sort(names.begin(), names.end());
  return names;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of dir whose names end in ".mml", joined to dir, by name. A
// directory that cannot be read has none: the listing shows what it can
// see rather than failing on a stray unreadable directory.
void appendProjectFiles(const std::string& dir, std::vector<std::string>& out) {
  auto names = readDirNames(base::Clean(dir));
  if (!names) return;
  for (const auto& n : *names) {
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".mml") == 0)
      out.push_back(base::Join({dir, n}));
  }
}

Clock::time_point modTime(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

base::Status walkMSS(const std::string& path, bool isRoot, std::vector<std::string>& out) {
  struct stat st;
  // The root is followed when it is a link, so a styles directory may be
  // one; below it links are not, which keeps the walk finite.
  int rc = isRoot ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return base::Error::OS(isRoot ? "stat" : "lstat", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".mss") == 0) out.push_back(path);
    return std::nullopt;
  }
  auto names = readDirNames(path);
  if (!names) return names.error();
  for (const auto& n : *names) {
    if (auto err = walkMSS(base::Join({path, n}), false, out)) return err;
  }
  return std::nullopt;
}

}  // namespace

bool byLastChange::operator()(const project& i, const project& j) const {
  // The zero time comes before every other.
  if (!j.LastChange) return false;
  if (!i.LastChange) return true;
  return *i.LastChange < *j.LastChange;
}

base::Result<std::vector<std::string>> findMSS(const std::string& dir) {
  std::vector<std::string> out;
  if (auto err = walkMSS(dir, true, out)) return *err;
  return out;
}

std::optional<Clock::time_point> lastModTime(const std::vector<std::string>& paths) {
  std::optional<Clock::time_point> latest;
  for (const auto& p : paths) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) continue;
    Clock::time_point t = modTime(st);
    if (!latest || t > *latest) latest = t;
  }
  return latest;
}

base::Result<std::vector<project>> findProjects(const std::string& dir) {
  std::vector<std::string> files;
  appendProjectFiles(dir, files);
  auto top = readDirNames(base::Clean(dir));
  if (top) {
    for (const auto& n : *top) {
      std::string sub = base::Join({dir, n});
      if (isDir(sub)) appendProjectFiles(sub, files);
    }
  }

  std::vector<project> out;
  for (const auto& f : files) {
    // The storage and map routes refuse what a link leads out to, so the
    // listing does not offer it either.
    if (!maps::InsideDir(dir, f)) continue;
    project p;
    std::string d = base::Dir(f);
    if (auto rel = base::Rel(dir, d)) p.Base = *rel;
    // One broken project must not hide the others: it is left out, and the
    // log says why.
    auto mss = findMSS(d);
    if (!mss) {
      base::Log(mss.error().text());
      continue;
    }
    std::erase_if(*mss, [&](const std::string& m) { return !maps::InsideDir(dir, m); });
    auto data = base::ReadFile(f);
    if (!data) {
      base::Log(data.error().text());
      continue;
    }
    std::istringstream in(*data);
    auto parsed = mml::Parse(in);
    if (!parsed) {
      base::Log("error parsing " + f + ": " + parsed.error().text());
      continue;
    }

    std::vector<std::string> stamped{f};
    stamped.insert(stamped.end(), mss->begin(), mss->end());
    p.LastChange = lastModTime(stamped);
    p.MML = base::Base(f);
    p.QBP = p.MML.substr(0, p.MML.size() - 4) + ".qbp";
    if (!mss->empty()) {
      std::vector<std::string> rel;
      for (const auto& m : *mss) {
        auto r = base::Rel(d, m);
        rel.push_back(r ? *r : std::string());
      }
      p.AvailableMSS = std::move(rel);
    }
    p.Name = parsed->Name;
    if (!parsed->Stylesheets.empty()) p.SelectedMSS = parsed->Stylesheets;
    out.push_back(std::move(p));
  }
  return out;
}

void sortNewestFirst(std::vector<project>& projects) {
  std::stable_sort(projects.begin(), projects.end(),
                   [](const project& a, const project& b) { return byLastChange()(b, a); });
}

std::string projectsJSON(const std::vector<project>& projects) {
  using json = nlohmann::ordered_json;
  json list = json::array();
  for (const auto& p : projects) {
    json e = json::object();
    e["name"] = p.Name;
    e["base"] = p.Base;
    e["mml"] = p.MML;
    e["qbp"] = p.QBP;
    e["last_change"] = RFC3339Nano(p.LastChange);
    e["available_mss"] = p.AvailableMSS ? json(*p.AvailableMSS) : json(nullptr);
    e["selected_mss"] = p.SelectedMSS ? json(*p.SelectedMSS) : json(nullptr);
    list.push_back(std::move(e));
  }
  json doc = json::object();
  doc["projects"] = std::move(list);
  // Texts that are not valid UTF-8 are written with U+FFFD in their place
  // rather than failing the whole listing.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace quorbel::quorbeld
