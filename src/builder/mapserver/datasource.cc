#include "builder/mapserver/datasource.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <variant>

#include "base/log.h"
#include "base/text.h"
#include "builder/mapserver/format.h"
#include "builder/mapserver/map.h"
#include "builder/sql/filter_string.h"

namespace quorbel::builder::mapserver {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSRID(std::string_view srid) {
  return !srid.empty() && std::all_of(srid.begin(), srid.end(), isDigit);
}

// How pqSelectString begins a query it wraps, which needs the SRID.
constexpr std::string_view kWrappedQuery = "geometry from (select *, NULL as nullid from ";

// A decimal number as MapServer reads one: optional minus sign, digits with
// an optional fraction (or a fraction alone), optional exponent.
bool isNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// The projection item of a datasource. MapServer refuses the whole mapfile
// for "init=epsg:" with an empty or non-numeric code, so such a layer gets
// no PROJECTION and is read in the map's projection.
void addProjection(Block& layer, const std::string& srid) {
  if (!isSRID(srid)) return;
  Block p{"projection", {}};
  p.Add("", "\"init=epsg:" + srid + "\"");
  layer.Add("", p);
}

}  // namespace

std::string removeSqlComments(std::string_view q) {
  std::string out;
  out.reserve(q.size());
  char quote = 0;  // the quote of the literal or identifier we are in
  for (size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    if (quote != 0) {
      // A doubled quote inside reads as leaving and entering again.
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c == '-' && q.compare(i, 3, "-- ") == 0) {
      size_t lf = q.find('\n', i + 3);
      if (lf == std::string_view::npos) {
        // A comment on the last line stays, and so does the rest.
        out.append(q.substr(i));
        return out;
      }
      out += ' ';
      i = lf;
      continue;
    }
    out += c;
  }
  return out;
}

std::string pqSelectString(std::string_view query, std::string_view srid,
                           const std::vector<mss::Rule>& rules, bool autoFilter) {
  std::string q = removeSqlComments(query);
  replaceAll(q, "\n", " ");
  // The text stands inside a double-quoted mapfile string; a backslash left
  // alone before an escaped quote would end the string.
  q = escapeQuoted(q, '"');
  replaceAll(q, "!bbox!", "!BOX!");
  if (autoFilter) {
    // The filter quotes its identifiers with double quotes, which need the
    // same escaping as the query.
    std::string filter = escapeQuoted(sql::FilterString(rules), '"');
    if (!filter.empty()) q = "(SELECT * FROM " + q + " WHERE " + filter + ") as filtered";
  }
  std::string_view trimmed = q;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i <= trimmed.size(); ++i) {
    if (i == trimmed.size() || trimmed[i] == ' ') {
      words.push_back(trimmed.substr(start, i - start));
      start = i + 1;
    }
  }
  if (words.size() > 2 && lower(words[words.size() - 2]) == "as") {
    // The SRID is outside input inside the quoted DATA text: only a number
    // is written, and MapServer refuses "using srid=" without one.
    std::string out = std::string(kWrappedQuery) + q + ") as nullidq using unique nullid";
    if (isSRID(srid)) out += " using srid=" + std::string(srid);
    return out;
  }
  return "geometry from " + q;
}

std::string pqConnectionString(const mml::PostGIS& pg) {
  std::string out;
  auto piece = [&out](const char* key, const std::string& v) {
    if (v.empty()) return;
    if (!out.empty()) out += ' ';
    out += key;
    out += v;
  };
  piece("host=", pg.Host);
  piece("dbname=", pg.Database);
  piece("user=", pg.Username);
  piece("password=", pg.Password);
  piece("port=", pg.Port);
  return out;
}

std::optional<std::string> extentText(std::string_view extent) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < extent.size()) {
    if (extent[i] == ',' || extent[i] == ' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < extent.size() && extent[j] != ',' && extent[j] != ' ') ++j;
    parts.push_back(extent.substr(i, j - i));
    i = j;
  }
  if (parts.size() != 4) return std::nullopt;
  std::string out;
  for (std::string_view p : parts) {
    if (!isNumber(p)) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

void Map::addDatasource(Block& layer, const mml::Datasource& ds,
                        const std::vector<mss::Rule>& rules, const std::string* logAs) {
  if (auto shp = std::get_if<mml::Shapefile>(&ds)) {
    std::string path = locator_ ? locator_->Shape(shp->Filename) : shp->Filename;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) path.resize(dot);
    layer.Add("Data", quoteString(path));
    addProjection(layer, shp->SRID);
  } else if (auto ogr = std::get_if<mml::OGR>(&ds)) {
    layer.Add("Connection", quoteString(ogr->Filename));
    layer.Add("Connectiontype", "ogr");
    addProjection(layer, ogr->SRID);
  } else if (auto lite = std::get_if<mml::SQLite>(&ds)) {
    layer.Add("Connection",
              quoteString(locator_ ? locator_->SQLite(lite->Filename) : lite->Filename));
    layer.Add("Data", quoteString("select type, geometry from " + lite->Query));
    layer.Add("Connectiontype", "ogr");
    addProjection(layer, lite->SRID);
  } else if (auto pgIn = std::get_if<mml::PostGIS>(&ds)) {
    mml::PostGIS pg = locator_ ? locator_->PostGIS(*pgIn) : *pgIn;
    // pqSelectString has escaped the query for the quotes already.
    std::string data = pqSelectString(pg.Query, pg.SRID, rules, autoTypeFilter_);
    if (logAs && !isSRID(pg.SRID) && data.starts_with(kWrappedQuery)) {
      base::Log("layer " + base::Quote(*logAs) + ": its PostGIS query needs an SRID, " +
                (pg.SRID.empty() ? std::string("and there is none")
                                 : "and " + base::Quote(pg.SRID) + " is not a number") +
                " (\"srid\" of its datasource, or SRID of the configuration's PostGIS table)");
    }
    layer.Add("Data", "\"" + data + "\"");
    layer.Add("Connection", quoteString(pqConnectionString(pg)));
    layer.Add("Connectiontype", "postgis");
    layer.Add("Processing", "\"CLOSE_CONNECTION=DEFER\"");
    // MapServer refuses the whole mapfile for an extent that is not four
    // numbers, so anything else is left out.
    layer.AddNonNil("Extent", extentText(pg.Extent));
    addProjection(layer, pg.SRID);
  } else if (auto gdal = std::get_if<mml::GDAL>(&ds)) {
    std::string msg = "datasource not supported by Mapserver: {" + gdal->Id + " " + gdal->Filename +
                      " " + gdal->SRID + " " + gdal->Extent + " " + gdal->Band + "}\n";
    std::cerr << msg << std::flush;
  }
}

}  // namespace quorbel::builder::mapserver
