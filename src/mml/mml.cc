/*
 * Turns a JSON project file into an MML value in two passes. The first checks the JSON kinds and
 * copies the known fields into the aux structures, naming the offending entry when one has the
 * wrong kind. The second interprets those fields: it picks the data source type, splits the
 * classes and reads the zoom limits. Parse runs both and returns the first error met, so a caller
 * gets a whole project or none.
 */
#include "mml/mml.h"

#include <map>
#include <optional>
#include <string_view>

#include "base/fold.h"
#include "base/text.h"
#include "mml/json_value.h"

namespace quorbel::mml {

const char* String(GeometryType t) {
  switch (t) {
    case GeometryType::Point:
      return "Point";
    case GeometryType::Polygon:
      return "Polygon";
    case GeometryType::LineString:
      return "LineString";
    case GeometryType::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

// Matches exact lower-case names only, so "Point", the text String gives, reads back as Unknown.
// An absent geometry is Unknown too, without an error.
GeometryType parseGeometryType(std::string_view text) {
  if (text == "point") return GeometryType::Point;
  if (text == "polygon") return GeometryType::Polygon;
  if (text == "linestring") return GeometryType::LineString;
  return GeometryType::Unknown;
}

namespace {

using Kind = jsonValue::Kind;

// The decoded layer before its fields are interpreted.
struct auxLayer {
  std::optional<jsonValue> Datasource;  // an object, or absent
  std::string Geometry, ID, Name, Class, SRS, Status;
  std::optional<jsonValue> Properties;  // an object, or absent
};

struct auxMML {
  std::string Name;
  std::vector<std::string> Stylesheets;
  std::vector<auxLayer> Layers;
};

// The parts form one sentence, such as "project file: layer 2 is a number, not an object".
base::Error wrongType(const std::string& where, const jsonValue& v, const char* want) {
  return base::Error("project file: " + where + " is " + v.kindName() + ", not " + want);
}

std::string quotedKey(std::string_view key) { return base::Quote(key); }

base::Status readString(const jsonValue& v, const std::string& where, std::string& out) {
  if (v.kind == Kind::kNull) return std::nullopt;  // leaves the field as it was
  if (v.kind != Kind::kString) return wrongType(where, v, "a string");
  out = v.string;
  return std::nullopt;
}

// Copies the whole object into out. Unlike readString, a null clears what out held before.
base::Status readObject(const jsonValue& v, const std::string& where,
                        std::optional<jsonValue>& out) {
  if (v.kind == Kind::kNull) {
    out.reset();
    return std::nullopt;
  }
  if (v.kind != Kind::kObject) return wrongType(where, v, "an object");
  out = v;
  return std::nullopt;
}

// The number counts from 1 and serves the messages only. A null layer is no error: out keeps its
// defaults, and newLayer later makes an active layer without a data source from it.
base::Status readLayer(const jsonValue& v, int number, auxLayer& out) {
  const std::string layer = "layer " + std::to_string(number);
  if (v.kind == Kind::kNull) return std::nullopt;
  if (v.kind != Kind::kObject) return wrongType(layer, v, "an object");
  for (const auto& m : base::FieldMembers(v.object, {"Datasource", "Geometry", "ID", "Name",
                                                     "Class", "SRS", "Status", "Properties"})) {
    const jsonValue& value = *m.value;
    const std::string where = quotedKey(m.key) + " of " + layer;
    base::Status err;
    // The field is the position of the matched name in the list above, so the cases must keep that
    // list's order; a name inserted there shifts all cases after it.
    switch (m.field) {
      case 0:
        err = readObject(value, where, out.Datasource);
        break;
      case 1:
        err = readString(value, where, out.Geometry);
        break;
      case 2:
        err = readString(value, where, out.ID);
        break;
      case 3:
        err = readString(value, where, out.Name);
        break;
      case 4:
        err = readString(value, where, out.Class);
        break;
      case 5:
        err = readString(value, where, out.SRS);
        break;
      case 6:
        err = readString(value, where, out.Status);
        break;
      case 7:
        err = readObject(value, where, out.Properties);
        break;
      default:
        break;
    }
    if (err) return err;
  }
  return std::nullopt;
}

base::Status readMML(const jsonValue& v, auxMML& out) {
  if (v.kind == Kind::kNull) return std::nullopt;
  if (v.kind != Kind::kObject) return wrongType("the top level", v, "an object");
  for (const auto& m : base::FieldMembers(v.object, {"Name", "Stylesheet", "Layer"})) {
    const jsonValue& value = *m.value;
    const std::string where = quotedKey(m.key);
    switch (m.field) {
      case 0:
        if (auto err = readString(value, where, out.Name)) return err;
        break;
      case 1: {
        if (value.kind == Kind::kNull) {
          out.Stylesheets.clear();
          break;
        }
        if (value.kind != Kind::kArray) return wrongType(where, value, "a list of strings");
        // Sized up front so that a null entry stays as an empty string: ["a", null] gives two
        // style sheets, "a" and "". The result is moved out only once every entry was read.
        std::vector<std::string> list(value.array.size());
        for (size_t i = 0; i < value.array.size(); ++i) {
          std::string elem = where + " entry " + std::to_string(i + 1);
          if (auto err = readString(value.array[i], elem, list[i])) return err;
        }
        out.Stylesheets = std::move(list);
        break;
      }
      case 2: {
        if (value.kind == Kind::kNull) {
          out.Layers.clear();
          break;
        }
        if (value.kind != Kind::kArray) return wrongType(where, value, "a list of objects");
        std::vector<auxLayer> layers(value.array.size());
        for (size_t i = 0; i < value.array.size(); ++i) {
          if (auto err = readLayer(value.array[i], static_cast<int>(i + 1), layers[i])) return err;
        }
        out.Layers = std::move(layers);
        break;
      }
      default:
        break;
    }
  }
  return std::nullopt;
}

// Four numbers become "minx,miny,maxx,maxy", the form renderers read; any
// other extent keeps its default text form.
std::optional<std::string> extentText(const jsonValue& v) {
  if (v.kind != Kind::kArray || v.array.size() != 4) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < 4; ++i) {
    if (v.array[i].kind != Kind::kNumber) return std::nullopt;
    if (i) out += ',';
    base::AppendNumber(out, v.array[i].number);
  }
  return out;
}

std::string entryText(const std::string& key, const jsonValue& v, bool mask) {
  // valueText masks the password keys inside v but cannot see the key v itself belongs to, so that
  // one is tested here.
  if (mask && isSecretKey(key)) return "***";
  // Through valueText the list [1, 2, 3, 4] would read "[1 2 3 4]". An extent given as a string
  // still goes that way and stays unchanged.
  if (key == "extent") {
    if (auto e = extentText(v)) return *e;
  }
  return valueText(v, mask);
}

// Entries are turned into text before any is interpreted, so a port may be written as a number or
// a string. An absent entry reads as "", and an absent object gives an empty Datasource, not an
// error.
base::Result<mml::Datasource> newDatasource(const std::optional<jsonValue>& object) {
  if (!object) return mml::Datasource{};
  // The last of duplicate entries counts; the map also orders the message.
  std::map<std::string, const jsonValue*> raw;
  // The pointers lead into object, which must outlive raw. The values are kept beside their text
  // because the error message renders them again, masked.
  for (const auto& [k, v] : object->object) raw[k] = &v;
  std::map<std::string, std::string> entries;
  // Unmasked, since PostGIS needs the real password; these texts must not go into a message.
  for (const auto& [k, v] : raw) entries[k] = entryText(k, *v, false);
  auto get = [&](const char* k) -> std::string {
    auto it = entries.find(k);
    return it == entries.end() ? std::string() : it->second;
  };

  const std::string type = get("type");
  const std::string file = get("file");
  if (type == "postgis") {
    PostGIS d;
    d.Host = get("host");
    d.Port = get("port");
    d.Database = get("dbname");
    d.Username = get("user");
    d.Password = get("password");
    d.Query = get("table");
    d.SRID = get("srid");
    d.GeometryField = get("geometry_field");
    d.Extent = get("extent");
    return mml::Datasource{std::move(d)};
  }
  // A file without a type is taken for a shapefile, so {"file": "a.shp"} is enough. The type
  // "shape" without a file matches no branch and ends in the error below.
  if (!file.empty() && (type == "shape" || type.empty())) {
    Shapefile d;
    d.Filename = file;
    d.SRID = get("srid");
    return mml::Datasource{std::move(d)};
  }
  if (type == "sqlite") {
    SQLite d;
    d.Filename = file;
    d.SRID = get("srid");
    d.Query = get("table");
    d.GeometryField = get("geometry_field");
    d.Extent = get("extent");
    return mml::Datasource{std::move(d)};
  }
  if (type == "ogr") {
    OGR d;
    d.Filename = file;
    d.SRID = get("srid");
    d.Layer = get("layer");
    d.Extent = get("extent");
    return mml::Datasource{std::move(d)};
  }
  if (type == "gdal") {
    GDAL d;
    d.Filename = file;
    d.SRID = get("srid");
    d.Extent = get("extent");
    d.Band = get("band");
    return mml::Datasource{std::move(d)};
  }
  // Reached only when both type and file are empty, which counts as having no data source.
  if (type.empty()) return mml::Datasource{};

  // The message shows the entries, but never a password.
  std::string shown = "map[";
  bool first = true;
  // Walks raw, not entries, to render with the mask on: type "foo" with a password shows as
  // "map[password:*** type:foo]".
  for (const auto& [k, v] : raw) {
    if (!first) shown += ' ';
    first = false;
    shown += k;
    shown += ':';
    shown += entryText(k, *v, true);
  }
  shown += ']';
  return base::Error("unsupported datasource type " + type + " in " + shown);
}

// A zoom limit is a number; anything else limits nothing.
std::optional<double> zoomLimit(const jsonValue& v) {
  if (v.kind != Kind::kNumber) return std::nullopt;
  return v.number;
}

base::Result<Layer> newLayer(const auxLayer& aux) {
  auto ds = newDatasource(aux.Datasource);
  if (!ds) return ds.error();
  Layer l;
  l.Datasource = std::move(*ds);
  // Only the exact text "off" disables a layer; an absent Status or "OFF" leaves it active.
  l.Active = aux.Status != "off";
  // Split at every single blank, as written: "a  b" has an empty class between.
  size_t start = 0;
  while (true) {
    // The piece after the last blank is added even when empty, so "a " gives "a" and "", and an
    // absent Class gives one empty class, never an empty list.
    size_t blank = aux.Class.find(' ', start);
    if (blank == std::string::npos) {
      l.Classes.push_back(aux.Class.substr(start));
      break;
    }
    l.Classes.push_back(aux.Class.substr(start, blank - start));
    start = blank + 1;
  }
  if (aux.Properties) {
    // Members come in file order and each match overwrites the one before, even with nothing: a
    // minzoom of 5 followed by a minzoom of "7" leaves no limit.
    for (const auto& [k, v] : aux.Properties->object) {
      if (k == "group-by") l.GroupBy = v.kind == Kind::kString ? v.string : std::string();
      if (k == "minzoom") l.MinZoom = zoomLimit(v);
      if (k == "maxzoom") l.MaxZoom = zoomLimit(v);
    }
  }
  l.Type = parseGeometryType(aux.Geometry);
  l.ID = aux.ID;
  l.SRS = aux.SRS;
  return l;
}

}  // namespace

base::Result<MML> Parse(std::istream& in) {
  // Takes one value from the stream; text after it is neither checked nor consumed.
  auto json = readJSON(in);
  if (!json) return json.error();
  // The defaults stand for whatever the file leaves out, so {} or null gives an empty project
  // without an error.
  auxMML aux;
  if (auto err = readMML(*json, aux)) return *err;
  MML m;
  m.Name = std::move(aux.Name);
  m.Stylesheets = std::move(aux.Stylesheets);
  for (const auto& a : aux.Layers) {
    auto l = newLayer(a);
    if (!l) return l.error();
    m.Layers.push_back(std::move(*l));
  }
  return m;
}

}  // namespace quorbel::mml
