/*
 * Turns TOML text into a Quorbel record and builds file locators from that record. Both ways of
 * loading a file end in LoadString, which parses the whole text before a single field is touched
 * and then walks the root table with a reader. The reader hands each subtable to its own method
 * and stops at the first error, so fields stored before that point stay in the record. A Status
 * that holds a value means failure, and std::nullopt means success.
 */
#include "config/config.h"

#include <toml++/toml.h>

#include "base/file.h"
#include "base/fold.h"
#include "base/path.h"
#include "config/lookup_locator.h"

namespace quorbel::config {

namespace {

// The phrases carry their article because wrong() places them directly after "is" in its message.
const char* typeName(toml::node_type t) {
  switch (t) {
    case toml::node_type::none:
      return "nothing";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
  }
  return "a value";
}

// Keeps a reference to the source name, not a copy, so the string must outlive the reader.
// LoadString uses a temporary reader within one statement, which satisfies this.
class reader {
 public:
  explicit reader(const std::string& source) : source_(source) {}

  base::Status wrong(const toml::node& n, const std::string& name, const char* want) const {
    std::string where = source_.empty() ? std::string("config") : source_;
    if (n.source().begin.line) where += " line " + std::to_string(n.source().begin.line);
    return base::Error(where + ": " + name + " is " + typeName(n.type()) + ", not " + want);
  }

  base::Status text(const toml::node& n, const std::string& name, std::string& out) const {
    auto s = n.as_string();
    if (!s) return wrong(n, name, "a string");
    out = s->get();
    return std::nullopt;
  }

  // Collects into a local vector and moves it over only at the end, so a bad element leaves the
  // old list whole and a good array replaces it instead of appending.
  base::Status list(const toml::node& n, const std::string& name,
                    std::vector<std::string>& out) const {
    auto a = n.as_array();
    if (!a) return wrong(n, name, "an array of strings");
    std::vector<std::string> values;
    for (size_t i = 0; i < a->size(); ++i) {
      const toml::node& e = *a->get(i);
      auto s = e.as_string();
      // The element's own node and index go into the message: ["a", 1] under image_dirs is
      // reported as image_dirs[1].
      if (!s) return wrong(e, name + "[" + std::to_string(i) + "]", "a string");
      values.push_back(s->get());
    }
    out = std::move(values);
    return std::nullopt;
  }

  // A wrong type and a value below 1 share one message, so 0 reads "is an integer, not a positive
  // integer".
  base::Status positive(const toml::node& n, const std::string& name, int64_t& out) const {
    auto i = n.as_integer();
    if (!i || i->get() <= 0) return wrong(n, name, "a positive integer");
    out = i->get();
    return std::nullopt;
  }

  // Returns null and sets err on a wrong type. Callers then skip the subtable and reach their
  // common error check.
  const toml::table* table(const toml::node& n, const std::string& name, base::Status& err) const {
    auto t = n.as_table();
    if (!t) err = wrong(n, name, "a table");
    return t;
  }

  base::Status mapnik(const toml::table& t, const std::string& tname, Mapnik& m) const {
    // The field number is the position in this name list, so the case labels below must follow its
    // order. The key keeps the file's spelling, which is what messages show.
    for (const auto& [key, node, field] : base::FieldMembers(t, {"plugin_dirs", "font_dirs"})) {
      const toml::node& v = *node;
      std::string name = tname + "." + std::string(key);
      base::Status err;
      switch (field) {
        case 0:
          err = list(v, name, m.PluginDirs);
          break;
        case 1:
          err = list(v, name, m.FontDirs);
          break;
      }
      if (err) return err;
    }
    return std::nullopt;
  }

  base::Status datasources(const toml::table& t, const std::string& tname, Datasource& d) const {
    for (const auto& [key, node, field] :
         base::FieldMembers(t, {"shapefile_dirs", "sqlite_dirs", "image_dirs"})) {
      const toml::node& v = *node;
      std::string name = tname + "." + std::string(key);
      base::Status err;
      switch (field) {
        case 0:
          err = list(v, name, d.ShapefileDirs);
          break;
        case 1:
          err = list(v, name, d.SQLiteDirs);
          break;
        case 2:
          err = list(v, name, d.ImageDirs);
          break;
      }
      if (err) return err;
    }
    return std::nullopt;
  }

  base::Status postgis(const toml::table& t, const std::string& tname, PostGIS& p) const {
    // Must stand in the same order as the names below: "Port" has index 1 and so writes p.Port.
    std::string* fields[] = {&p.Host, &p.Port, &p.Database, &p.Username, &p.Password, &p.SRID};
    for (const auto& [key, node, field] :
         base::FieldMembers(t, {"Host", "Port", "Database", "Username", "Password", "SRID"})) {
      if (auto err = text(*node, tname + "." + std::string(key), *fields[field])) return err;
    }
    return std::nullopt;
  }

  base::Status top(const toml::table& t, Quorbel& q) const {
    for (const auto& [key, node, field] :
         base::FieldMembers(t, {"Mapnik", "styles_dir", "out_dir", "Datasources", "PostGIS",
                                "BaseDir", "max_layer_rules"})) {
      const toml::node& v = *node;
      std::string name(key);
      base::Status err;
      switch (field) {
        case 0:
          if (auto tab = table(v, name, err)) err = mapnik(*tab, name, q.Mapnik);
          break;
        case 1:
          err = text(v, name, q.StylesDir);
          break;
        case 2:
          err = text(v, name, q.OutDir);
          break;
        case 3:
          if (auto tab = table(v, name, err)) err = datasources(*tab, name, q.Datasources);
          break;
        case 4:
          if (auto tab = table(v, name, err)) err = postgis(*tab, name, q.PostGIS);
          break;
        case 5:
          err = text(v, name, q.BaseDir);
          break;
        case 6:
          // Runs only when the key is present; otherwise the record keeps its earlier limit.
          err = positive(v, name, q.MaxLayerRules);
          break;
      }
      if (err) return err;
    }
    return std::nullopt;
  }

 private:
  const std::string& source_;
};

}  // namespace

base::Status LoadString(std::string_view text, const std::string& source, Quorbel& into) {
  toml::table doc;
  try {
    // A syntax error throws here, before the reader runs, so it leaves the record unchanged. A key
    // defined twice is such an error too.
    doc = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    std::string where = source.empty() ? std::string("config") : source;
    const auto& b = e.source().begin;
    if (b.line) where += " line " + std::to_string(b.line) + " col " + std::to_string(b.column);
    return base::Error(where + ": " + std::string(e.description()));
  }
  return reader(source).top(doc, into);
}

base::Status Quorbel::Load(const std::string& path) {
  auto data = base::ReadFile(path);
  // An unreadable file returns before any field changes.
  if (!data) return data.error();
  return LoadString(*data, path, *this);
}

std::pair<Quorbel, base::Status> Load(const std::string& path) {
  Quorbel q;
  // Set before loading so that a BaseDir key in the file can replace it, and so that it is filled
  // even when the load fails.
  q.BaseDir = base::Dir(path);
  base::Status err = q.Load(path);
  return {std::move(q), std::move(err)};
}

// Directories are added in list order, which is the order they are searched. OutDir is not handed
// over; the output directory is set on the locator through SetOutDir.
std::shared_ptr<config::Locator> Quorbel::Locator() const {
  auto l = std::make_shared<LookupLocator>();
  for (const auto& d : Mapnik.FontDirs) l->AddFontDir(d);
  for (const auto& d : Datasources.SQLiteDirs) l->AddSQLiteDir(d);
  for (const auto& d : Datasources.ShapefileDirs) l->AddShapeDir(d);
  for (const auto& d : Datasources.ImageDirs) l->AddImageDir(d);
  l->SetPGConfig(PostGIS);
  l->SetBaseDir(BaseDir);
  return l;
}

}  // namespace quorbel::config
