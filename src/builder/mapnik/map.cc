#include "builder/mapnik/map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/path.h"
#include "builder/mapnik/zoom_scale.h"

namespace quorbel::builder::mapnik {

const maker Maker2{true};
const maker Maker3{false};

std::unique_ptr<MapWriter> maker::New(std::shared_ptr<config::Locator> locator) const {
  auto m = Map::New(std::move(locator));
  m->SetMapnik2(mapnik2_);
  return m;
}

Map::Map(std::shared_ptr<config::Locator> locator) : locator_(std::move(locator)) {
  xml_.SRS = "+init=epsg:3857";
}

std::unique_ptr<Map> Map::New(std::shared_ptr<config::Locator> locator) {
  return std::make_unique<Map>(std::move(locator));
}

void Map::SetBackgroundColor(color::RGBA c) { xml_.BgColor = c.String(); }

std::string Map::uniqueStyleName(const std::string& name) {
  std::string candidate = name;
  for (int n = 2; styleNames_.count(candidate) > 0; ++n) {
    candidate = name + "~" + std::to_string(n);
  }
  styleNames_.insert(candidate);
  return candidate;
}

void Map::AddLayer(mml::Layer layer, std::vector<mss::Rule> rules) {
  Layer l;
  l.Name = layer.ID;
  // Mapnik refuses an empty srs; without one the layer takes the map's.
  if (!layer.SRS.empty()) l.SRS = layer.SRS;
  if (!layer.Active) l.Status = "off";
  l.GroupBy = layer.GroupBy;

  std::vector<Style> styles = newStyles(rules);
  for (Style& s : styles) {
    // Mapnik keeps one style per name, so a name met again would lose the
    // rules of one of the styles.
    s.Name = uniqueStyleName(s.Name);
    l.StyleNames.push_back(s.Name);
    xml_.Styles.push_back(std::move(s));
  }

  // Without rules the layer has no zoom range to limit it by.
  ScaleLimits limits;
  if (!rules.empty()) limits = scaleLimits(mss::RulesZoom(rules));
  if (mapnik2_) {
    l.MaxZoom = limits.max;
    l.MinZoom = limits.min;
  } else {
    l.MaxScaleDenom = limits.max;
    l.MinScaleDenom = limits.min;
  }
  l.Datasource = newDatasource(layer.Datasource, rules);
  xml_.Layers.push_back(std::move(l));
}

std::string Map::String() const {
  std::string out;
  AppendDocument(out, xml_);
  return out;
}

base::Status Map::Write(std::ostream& out) {
  std::string text = String();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return base::Error("write: error writing the document");
  return std::nullopt;
}

namespace {

// The permission bits a newly created file gets: 0666 less the umask, read
// without changing it, as another thread may create files meanwhile.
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

base::Status writeAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::OS("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// The file a rename must replace: the target of a symbolic link, so the
// link keeps pointing at the new document.
std::string renameTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

}  // namespace

base::Status Map::WriteFiles(const std::string& path) {
  std::string text = String();
  std::string target = renameTarget(path);
  std::string tmp = base::Dir(target) + "/." + base::Base(target) + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return base::Error::OS("open", path, errno);

  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
  ::fchmod(fd, mode);

  base::Status err = writeAll(fd, text, path);
  if (!err && ::fsync(fd) != 0) err = base::Error::OS("write", path, errno);
  ::close(fd);
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) {
    err = base::Error::OS("rename", path, errno);
  }
  if (err) ::unlink(tmp.c_str());
  return err;
}

}  // namespace quorbel::builder::mapnik
