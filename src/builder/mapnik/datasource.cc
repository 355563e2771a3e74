// The "Datasource" parameters of a layer, one fixed template per kind.
#include <type_traits>

#include "builder/mapnik/map.h"
#include "builder/sql/filter_string.h"

namespace quorbel::builder::mapnik {

namespace {

using Params = std::vector<Parameter>;

// Only parameters with a value reach the document.
void keep(Params& out, const char* name, const std::string& value) {
  // Empty counts as not set: a PostGIS layer with only a database gis and a query roads gives
  // dbname, table and type, and no empty host or port.
  if (!value.empty()) out.push_back(Parameter{name, value});
}

}  // namespace

// Turns the query roads and a condition c into (SELECT * FROM roads WHERE c) as filtered. The
// parentheses and the alias let the result stand where a table name stood.
std::string pqSelectString(const std::string& query, const std::vector<mss::Rule>& rules,
                           bool autoTypeFilter) {
  if (!autoTypeFilter) return query;
  std::string condition = sql::FilterString(rules);
  // No condition means the rows cannot be narrowed, for example when one rule has no filter, so
  // the query is kept whole.
  if (condition.empty()) return query;
  return "(SELECT * FROM " + query + " WHERE " + condition + ") as filtered";
}

// nullopt and an empty list differ for the writer: emitLayer leaves the Datasource element out for
// the first and writes it for the second. A new kind in the variant needs a branch here; without
// one the chain still compiles and yields an empty list.
std::optional<std::vector<Parameter>> Map::newDatasource(const mml::Datasource& d,
                                                         const std::vector<mss::Rule>& rules) {
  return std::visit(
      [&](const auto& src) -> std::optional<Params> {
        using T = std::decay_t<decltype(src)>;
        Params out;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, mml::Shapefile>) {
          keep(out, "file", locator_->Shape(src.Filename));
          keep(out, "type", "shape");
        } else if constexpr (std::is_same_v<T, mml::SQLite>) {
          keep(out, "file", locator_->SQLite(src.Filename));
          keep(out, "srid", src.SRID);
          keep(out, "extent", src.Extent);
          keep(out, "geometry_field", src.GeometryField);
          keep(out, "table", src.Query);
          keep(out, "type", "sqlite");
        } else if constexpr (std::is_same_v<T, mml::PostGIS>) {
          // From here on only pg is read, so whatever the locator changed in the connection
          // settings reaches the document.
          mml::PostGIS pg = locator_->PostGIS(src);
          keep(out, "host", pg.Host);
          keep(out, "port", pg.Port);
          keep(out, "geometry_field", pg.GeometryField);
          keep(out, "dbname", pg.Database);
          keep(out, "user", pg.Username);
          keep(out, "password", pg.Password);
          keep(out, "extent", pg.Extent);
          keep(out, "table", pqSelectString(pg.Query, rules, autoTypeFilter_));
          keep(out, "srid", pg.SRID);
          keep(out, "type", "postgis");
        } else if constexpr (std::is_same_v<T, mml::GDAL>) {
          // Written as given, without asking the locator, unlike shapefiles and SQLite files.
          keep(out, "file", src.Filename);
          keep(out, "srid", src.SRID);
          keep(out, "extent", src.Extent);
          keep(out, "band", src.Band);
          keep(out, "type", "gdal");
        } else if constexpr (std::is_same_v<T, mml::OGR>) {
          keep(out, "file", src.Filename);
          keep(out, "srid", src.SRID);
          keep(out, "extent", src.Extent);
          keep(out, "layer", src.Layer);
          keep(out, "type", "ogr");
        }
        return out;
      },
      d);
}

}  // namespace quorbel::builder::mapnik
