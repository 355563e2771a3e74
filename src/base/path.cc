/*
 * Computes with paths purely as text, with Clean as the common base. Join, Dir and Abs pass their
 * results through it, while Rel cleans both inputs first so that it can compare them element by
 * element. Base works on the raw text and leaves "." and ".." alone. Symbolic links are not
 * consulted, so "a/.." becomes "." even where a is a link.
 */
#include "base/path.h"

#include <unistd.h>

#include <cerrno>

namespace quorbel::base {

// Collects elements as views into path and copies them only when building the result. For
// "a/b/../../../c", two ".." remove b and a, the third is kept with dotdots at 1, and c follows,
// giving "../c".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  // Elements kept so far; ".." elements stay only when they cannot cancel
  // anything (a relative path climbing above its start).
  std::vector<std::string_view> elems;
  size_t dotdots = 0;  // leading ".." elements of a relative path
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // The first dotdots entries are kept ".." elements and must not be popped, otherwise "../.."
      // would cancel itself to ".". With a rooted path and nothing to pop, neither branch runs and
      // the ".." vanishes.
      if (elems.size() > dotdots) {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(e);
        ++dotdots;
      }
      continue;
    }
    elems.push_back(e);
  }
  std::string out;
  if (rooted) out += '/';
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k) out += '/';
    out += elems[k];
  }
  // Reached with no text only for a relative path whose elements were all dropped or cancelled,
  // such as "./" or "a/..".
  if (out.empty()) return ".";
  return out;
}

namespace {

template <class It>
std::string joinRange(It begin, It end) {
  std::string joined;
  bool any = false;
  for (It it = begin; it != end; ++it) {
    std::string_view p = *it;
    // An empty first part must not count, or {"", "a"} would become the absolute "/a".
    if (p.empty()) continue;
    if (any) joined += '/';
    joined += p;
    any = true;
  }
  // Returns before Clean, which would turn the empty text into ".".
  if (!any) return "";
  return Clean(joined);
}

}  // namespace

std::string Join(std::initializer_list<std::string_view> parts) {
  return joinRange(parts.begin(), parts.end());
}

std::string Join(const std::vector<std::string>& parts) {
  return joinRange(parts.begin(), parts.end());
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return ".";
  // The slash stays in the cut so that "/a" yields "/"; cutting before it would leave "" and give
  // ".".
  return Clean(path.substr(0, i + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return std::string(path);
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::string buf(256, '\0');
  // ERANGE means the buffer is too small, so it doubles from 256 bytes and tries again; other
  // errors end the attempt.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Error::OS("getwd", "", errno);
    buf.resize(buf.size() * 2);
  }
  // Cuts the string at getcwd's terminator, since the unused zero bytes would otherwise end up
  // inside the joined path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return Join({buf, path});
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  // "." has no element to climb out of; left in place it would add a needless "..".
  if (base == ".") base.clear();
  const bool baseRooted = !base.empty() && base[0] == '/';
  const bool targRooted = !targ.empty() && targ[0] == '/';
  auto fail = [&] {
    return Error("can't make " + std::string(targpath) + " relative to " + std::string(basepath));
  };
  if (baseRooted != targRooted) return fail();

  // Skip the common leading elements.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  // b0 and t0 mark the start of the current elements, bi and ti their ends. Whole elements are
  // compared, so "ab" does not match "abc". The earlier return for equal paths also guarantees an
  // end: two paths exhausted together would keep matching empty elements forever.
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0))
      break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // The rest of base would have to be climbed out of; a ".." there names a
  // directory we cannot know lexically.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return fail();
  // One ".." is needed per remaining base element, which is one more than its slashes. From
  // "/out/deep" to "/data/x.shp" the rest "out/deep" has one slash, giving "../../data/x.shp".
  if (b0 != bl) {
    std::string out = "..";
    for (size_t k = b0; k < bl; ++k)
      if (base[k] == '/') out += "/..";
    if (t0 != tl) {
      out += '/';
      out += targ.substr(t0);
    }
    return out;
  }
  return targ.substr(t0);
}

}  // namespace quorbel::base
