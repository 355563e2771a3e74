/*
 * Serves files and directories from disk, with redirects, listings, date checks and byte ranges. A
 * request to StaticFiles passes StripPrefix and then the FileServer handler, which refuses paths
 * leading out of its root and calls serve_file; ServeFile enters serve_file directly with a path
 * its caller chose. serve_file settles redirects first, then directories, then reads the whole
 * file into memory and answers 304, 416, 206 or 200. The Last-Modified header must be set before
 * apply_range runs, which compares If-Range with it.
 */
#include "http/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/file.h"
#include "base/path.h"

namespace quorbel::http {

namespace {

namespace fs = std::filesystem;

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

// The three date forms a client may send; nothing when t is none of them.
std::optional<std::time_t> parse_http_date(const std::string& s) {
  static const char* const kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                       "%a %b %d %H:%M:%S %Y"};
  for (const char* form : kForms) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), form, &tm);
    // A form counts only when it used up the whole text, so trailing characters make it fail.
    // timegm reads the fields as UTC, where mktime would apply the local zone.
    if (end != nullptr && *end == '\0') return timegm(&tm);
  }
  return std::nullopt;
}

// Location is relative, so it stays right when StripPrefix has removed part of the path the client
// asked for. The query is carried over: "./" with "a=1" becomes "./?a=1".
void local_redirect(const Request& request, Response& response, std::string location) {
  if (!request.raw_query.empty()) location += "?" + request.raw_query;
  response.status = 301;
  response.headers.Set("Location", location);
  response.body.clear();
}

// The answer to a failed stat or open, by its cause.
void error_answer(Response& response, int errnum) {
  if (errnum == ENOENT || errnum == ENOTDIR) {
    PlainError(response, 404, "404 page not found");
  } else if (errnum == EACCES || errnum == EPERM) {
    PlainError(response, 403, "403 Forbidden");
  } else {
    PlainError(response, 500, "500 Internal Server Error");
  }
}

bool contains_dot_dot(std::string_view p) {
  size_t start = 0;
  // Runs one step past the last character so that the final segment is tested too. Only a whole
  // segment counts: "/a/.." is refused, "/a..b" is not.
  for (size_t i = 0; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/' || p[i] == '\\') {
      if (p.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

void dir_list(Response& response, const std::string& dir) {
  std::error_code ec;
  std::vector<std::pair<std::string, bool>> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A code of its own, so that an entry whose type cannot be read is still listed, without a
    // slash, and does not end the loop.
    std::error_code dec;
    entries.emplace_back(it->path().filename().string(), it->is_directory(dec));
  }
  if (ec) {
    PlainError(response, 500, "Error reading directory");
    return;
  }
  std::sort(entries.begin(), entries.end());
  std::string body =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (auto& [name, is_dir] : entries) {
    std::string shown = name + (is_dir ? "/" : "");
    // "./" keeps a name with a colon from reading as a scheme.
    std::string href = "./" + EscapePath(shown);
    body += "<a href=\"";
    AppendHTMLEscaped(body, href);
    body += "\">";
    AppendHTMLEscaped(body, shown);
    body += "</a>\n";
  }
  body += "</pre>\n";
  response.status = 200;
  response.headers.Set("Content-Type", "text/html; charset=utf-8");
  response.body = std::move(body);
}

// Applies a "Range" header to the whole file content in body; false when
// the answer (416) has been written instead.
bool apply_range(const Request& request, Response& response, std::string& body) {
  std::string range = request.headers.Get("Range");
  if (range.empty()) return true;
  if (request.method != "GET" && request.method != "HEAD") return true;
  std::string if_range = request.headers.Get("If-Range");
  // Only the exact Last-Modified text allows a partial answer. Another value, an entity tag
  // included, gives the whole file, so that a client does not join parts of different contents.
  if (!if_range.empty() && if_range != response.headers.Get("Last-Modified")) return true;
  const int64_t size = static_cast<int64_t>(body.size());
  auto invalid = [&](bool no_overlap) {
    response.headers.Del("Content-Type");
    if (no_overlap) response.headers.Set("Content-Range", "bytes */" + std::to_string(size));
    PlainError(response, 416, no_overlap ? "invalid range: failed to overlap" : "invalid range");
    return false;
  };
  if (!range.starts_with("bytes=")) return invalid(false);
  std::string spec = range.substr(6);
  // Several ranges would need a multipart answer; the whole file serves as well.
  if (spec.find(',') != std::string::npos) return true;
  auto trim = [](std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  spec = trim(spec);
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return invalid(false);
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  auto number = [](const std::string& s) -> std::optional<int64_t> {
    // At most 18 digits keep the value below 10^18, so the sum in the loop cannot overflow
    // int64_t.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  int64_t start, length;
  if (a.empty()) {
    auto n = number(b);
    if (!n) return invalid(false);
    if (*n == 0) return invalid(true);
    // A suffix range asks for the last bytes: "-5" of a 19-byte file gives start 14 and length 5,
    // sent as "bytes 14-18/19". A count above the size is cut to it.
    int64_t count = std::min(*n, size);
    start = size - count;
    length = count;
  } else {
    auto s = number(a);
    if (!s) return invalid(false);
    if (*s >= size) return invalid(true);
    start = *s;
    if (b.empty()) {
      length = size - start;
    } else {
      auto e = number(b);
      if (!e || *e < start) return invalid(false);
      // The end is inclusive and is cut to the last byte: "10-99" of 19 bytes gives min(99, 18) -
      // 10 + 1 = 9.
      length = std::min(*e, size - 1) - start + 1;
    }
  }
  response.status = 206;
  response.headers.Set("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(start + length - 1) + "/" +
                                            std::to_string(size));
  body = body.substr(static_cast<size_t>(start), static_cast<size_t>(length));
  return true;
}

void serve_file(const Request& request, Response& response, const std::string& name,
                bool redirect) {
  const std::string& url = request.path;
  // Sends the index page to its directory's path, under which the same file is served further
  // down. This comes before stat, so it applies whether or not the file exists, and to ServeFile
  // too.
  if (url.ends_with("/index.html")) {
    local_redirect(request, response, "./");
    return;
  }
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    error_answer(response, errno);
    return;
  }
  bool is_dir = S_ISDIR(st.st_mode);
  // Relative links in a page resolve against the last slash of its address, so a directory needs
  // the slash and a file must not have one. ServeFile skips this step, as its file need not match
  // the request path.
  if (redirect && !url.empty()) {
    if (is_dir && url.back() != '/') {
      local_redirect(request, response, base::Base(url) + "/");
      return;
    }
    if (!is_dir && url.back() == '/') {
      local_redirect(request, response, "../" + base::Base(url));
      return;
    }
  }
  std::string file = name;
  if (is_dir) {
    // Only ServeFile gets here without the slash: FileServer's paths are never empty and were
    // redirected above.
    if (url.empty() || url.back() != '/') {
      local_redirect(request, response, base::Base(url.empty() ? "/" : url) + "/");
      return;
    }
    std::string index = base::Join({name, "index.html"});
    struct stat ist;
    if (::stat(index.c_str(), &ist) == 0 && !S_ISDIR(ist.st_mode)) {
      file = index;
      // Last-Modified is taken from st below, so it must hold the date of the index file and not
      // of its directory.
      st = ist;
      is_dir = false;
    }
  }
  if (is_dir) {
    dir_list(response, name);
    return;
  }
  auto content = base::ReadFile(file);
  if (!content) {
    error_answer(response, content.error().errnum() ? content.error().errnum() : EIO);
    return;
  }
  std::string body = std::move(*content);
  std::time_t mtime = st.st_mtime;
  response.headers.Set("Accept-Ranges", "bytes");
  if (mtime > 0) response.headers.Set("Last-Modified", http_date(mtime));
  std::string ims = request.headers.Get("If-Modified-Since");
  // If-None-Match takes precedence over the date, so its presence turns this check off. Both times
  // are whole seconds, so a client that sends back the Last-Modified it was given gets 304 while
  // the file's time is unchanged.
  if (mtime > 0 && !ims.empty() && !request.headers.Has("If-None-Match") &&
      (request.method == "GET" || request.method == "HEAD")) {
    if (auto t = parse_http_date(ims); t && mtime <= *t) {
      response.status = 304;
      response.headers.Del("Content-Type");
      response.headers.Del("Content-Length");
      response.body.clear();
      return;
    }
  }
  if (!response.headers.Has("Content-Type")) {
    std::string type = ContentTypeBySuffix(file);
    if (type.empty()) type = DetectContentType(std::string_view(body).substr(0, 512));
    response.headers.Set("Content-Type", type);
  }
  response.status = 200;
  // Must follow the 200, because apply_range changes the status to 206 and cuts body. On false the
  // 416 answer is complete and must not be overwritten.
  if (!apply_range(request, response, body)) return;
  response.body = std::move(body);
}

// Whether path, with every link resolved, lies within root (resolved).
bool inside(const std::string& root, const std::string& path) {
  std::error_code ec;
  fs::path r = fs::canonical(root, ec);
  if (ec) return false;
  // weakly_canonical accepts a path whose end does not exist, so a missing file passes here and
  // gets its 404 from the stat in serve_file.
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto rs = r.string(), ps = p.string();
  if (ps == rs) return true;
  // With the slash added, the root /srv/www does not take /srv/www2/a for its own.
  if (!rs.ends_with('/')) rs.push_back('/');
  return ps.starts_with(rs);
}

}  // namespace

Handler FileServer(std::string root) {
  return [root = std::move(root)](Request& request, Response& response) {
    std::string p = request.path;
    // StripPrefix may leave "a.css" or nothing at all; with the slash put back, an empty path
    // means the root directory.
    if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
    // stat takes a C string, which ends at the first NUL byte, so a name holding one would be
    // looked up cut short.
    if (contains_dot_dot(p) || p.find('\0') != std::string::npos) {
      NotFound(request, response);
      return;
    }
    std::string name = base::Join({root.empty() ? "." : root, p});
    if (!inside(root.empty() ? "." : root, name)) {
      NotFound(request, response);
      return;
    }
    Request local = request;
    local.path = p;
    serve_file(local, response, name, true);
  };
}

Handler StripPrefix(std::string prefix, Handler next) {
  return
      [prefix = std::move(prefix), next = std::move(next)](Request& request, Response& response) {
        if (!request.path.starts_with(prefix)) {
          NotFound(request, response);
          return;
        }
        // The request is changed in place, so whatever runs after next sees the shortened path.
        // The access log prints target, which is not touched here.
        request.path.erase(0, prefix.size());
        next(request, response);
      };
}

Handler StaticFiles(std::string prefix, std::string root) {
  return StripPrefix(std::move(prefix), FileServer(std::move(root)));
}

void ServeFile(const Request& request, Response& response, const std::string& path) {
  serve_file(request, response, path, false);
}

std::string ContentTypeBySuffix(std::string_view name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot in a directory name is no suffix: "/a.d/README" gives "".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  };
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "";
}

std::string DetectContentType(std::string_view data) {
  auto starts = [&](std::string_view sig) { return data.starts_with(sig); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("%PDF-")) return "application/pdf";
  size_t i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' ||
                             data[i] == '\r' || data[i] == '\f')) {
    i++;
  }
  // 14 is the length of "<!doctype html", the longest tag below; lower case makes the match ignore
  // case.
  std::string head(data.substr(i, 14));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<p>"}) {
    if (head.starts_with(tag)) return "text/html; charset=utf-8";
  }
  // Bytes from 0x80 up pass, so UTF-8 counts as text, and so does empty data. One control byte
  // outside the listed exceptions makes the data binary.
  for (unsigned char c : data) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) || c == 0x7f) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace quorbel::http
