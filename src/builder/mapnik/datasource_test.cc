/*
 * Checks the datasource parameters each kind of layer ends up with, mostly by pushing one layer
 * through a Map and reading the structure back. datasourceOf does that run with a fake locator and
 * also returns the locator's calls and missing files, so a test can tell which files were looked
 * up. Escaping and the absent element are checked in the document text instead, and pqSelectString
 * is covered both directly and through the Map.
 */
#include <gtest/gtest.h>

#include "builder/mapnik/map.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

using mss::Value;
using namespace testing;
using Params = std::vector<Parameter>;

struct Written {
  std::optional<Params> params;
  std::vector<std::string> calls;
  std::vector<std::string> missing;
};

// Adds a single layer and returns what came out. The fake locator is moved into a shared_ptr that
// the helper keeps, since its calls and missing files are read after the Map has used it.
Written datasourceOf(mml::Datasource ds, FakeLocator loc = {}, bool autoFilter = false,
                     std::vector<mss::Rule> rules = {}) {
  auto locator = std::make_shared<FakeLocator>(std::move(loc));
  Map m(locator);
  m.SetAutoTypeFilter(autoFilter);
  // Cases that pass no rules get one plain line rule, so the layer is never added without rules.
  if (rules.empty()) rules.push_back(MakeRule(RuleSpec().decls({{"line-width", 1.0, ""}})));
  m.AddLayer(MakeLayer("l", std::move(ds)), rules);
  // at(0) throws if the layer was not written, so the test fails rather than reading nothing.
  return {m.XML().Layers.at(0).Datasource, locator->calls, locator->MissingFiles()};
}

TEST(Datasource, ParametersPerKind) {
  FakeLocator dirs;
  dirs.dir = "/data";
  FakeLocator pgConfigured;
  // Only host, user and password are configured; the port 5433 and the database osm in the case
  // below must come from the layer.
  pgConfigured.configured.Host = "db";
  pgConfigured.configured.Username = "gis";
  pgConfigured.configured.Password = "p&ss";
  struct Case {
    const char* name;
    mml::Datasource ds;
    FakeLocator loc;
    Params want;
    std::vector<std::string> calls;
  } cases[] = {
      {"shapefile: file and type, never its srid",
       mml::Shapefile{"id", "roads.shp", "4326"},
       dirs,
       {{"file", "/data/roads.shp"}, {"type", "shape"}},
       {"Shape:roads.shp"}},
      {"sqlite, all fields",
       mml::SQLite{"id", "a.sqlite", "3857", "(select * from t)", "geom", "0,0,1,1"},
       dirs,
       {{"file", "/data/a.sqlite"},
        {"srid", "3857"},
        {"extent", "0,0,1,1"},
        {"geometry_field", "geom"},
        {"table", "(select * from t)"},
        {"type", "sqlite"}},
       {"SQLite:a.sqlite"}},
      {"sqlite, file only",
       mml::SQLite{"", "a.sqlite", "", "", "", ""},
       dirs,
       {{"file", "/data/a.sqlite"}, {"type", "sqlite"}},
       {"SQLite:a.sqlite"}},
      {"postgis with table and dbname only, nothing configured",
       mml::PostGIS{"", "", "", "gis", "", "", "roads", "", "", ""},
       {},
       {{"dbname", "gis"}, {"table", "roads"}, {"type", "postgis"}},
       {"PostGIS:roads"}},
      {"postgis, configured settings win",
       mml::PostGIS{"", "x", "5433", "osm", "me", "", "roads", "900913", "way", "-1,-1,1,1"},
       pgConfigured,
       {{"host", "db"},
        {"port", "5433"},
        {"geometry_field", "way"},
        {"dbname", "osm"},
        {"user", "gis"},
        {"password", "p&ss"},
        {"extent", "-1,-1,1,1"},
        {"table", "roads"},
        {"srid", "900913"},
        {"type", "postgis"}},
       {"PostGIS:roads"}},
      {"gdal keeps its file as written",
       mml::GDAL{"", "../rasters/dem.tif", "4326", "", "2"},
       dirs,
       {{"file", "../rasters/dem.tif"}, {"srid", "4326"}, {"band", "2"}, {"type", "gdal"}},
       {}},
      {"ogr with a layer name",
       mml::OGR{"", "places.geojson", "4326", "places", "-180,-85,180,85"},
       dirs,
       {{"file", "places.geojson"},
        {"srid", "4326"},
        {"extent", "-180,-85,180,85"},
        {"layer", "places"},
        {"type", "ogr"}},
       {}},
      {"ogr, empty fields dropped", mml::OGR{"", "", "", "", ""}, dirs, {{"type", "ogr"}}, {}},
  };
  for (auto& c : cases) {
    Written w = datasourceOf(c.ds, c.loc);
    ASSERT_TRUE(w.params.has_value()) << c.name;
    // Compares whole lists, so a wrong order or an extra parameter fails as well as a wrong value.
    EXPECT_EQ(*w.params, c.want) << c.name;
    // GDAL and OGR expect an empty list: their file names must not go through the locator.
    EXPECT_EQ(w.calls, c.calls) << c.name;
  }
}

TEST(Datasource, MissingShapefileIsWrittenAndRecorded) {
  FakeLocator loc;
  loc.missing = {"gone.shp"};
  Written w = datasourceOf(mml::Shapefile{"", "gone.shp", ""}, loc);
  // With no directory set in the fake the name comes back as it was, and a missing file does not
  // suppress the parameter.
  EXPECT_EQ(*w.params, (Params{{"file", "gone.shp"}, {"type", "shape"}}));
  EXPECT_EQ(w.missing, std::vector<std::string>{"gone.shp"});
}

TEST(Datasource, LayerWithoutDatasourceHasNoDatasourceElement) {
  Written w = datasourceOf(std::monostate{});
  EXPECT_FALSE(w.params.has_value());
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  // The layer still has a rule, so the absence of the element comes from the missing datasource
  // alone.
  m.AddLayer(MakeLayer("l"), {MakeRule(RuleSpec().layer("l"))});
  EXPECT_EQ(m.String().find("<Datasource>"), std::string::npos);
}

TEST(Datasource, ValuesAreEscapedInTheDocument) {
  auto locator = std::make_shared<FakeLocator>();
  Map m(locator);
  m.AddLayer(MakeLayer("l", mml::PostGIS{"", "", "", "", "", "a<b>&\"c\"", "(select 'x') as t", "",
                                         "", ""}),
             {MakeRule(RuleSpec().layer("l"))});
  std::string doc = m.String();
  // Quotes are expected as numeric character references, 34 for the double quote here and 39 for
  // the apostrophe in the table below.
  EXPECT_NE(doc.find("<Parameter name=\"password\">a&lt;b&gt;&amp;&#34;c&#34;</Parameter>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<Parameter name=\"table\">(select &#39;x&#39;) as t</Parameter>"),
            std::string::npos)
      << doc;
}

TEST(PqSelectString, AutoTypeFilter) {
  auto typed = [](const char* v) {
    return MakeRule(RuleSpec().filters({MakeFilter("type", mss::EQ, Value(v))}));
  };
  std::vector<mss::Rule> primary = {typed("primary")};
  // The second rule has no filter and so wants every row; adding the first rule's condition would
  // hide rows from it.
  std::vector<mss::Rule> unfiltered = {typed("primary"), MakeRule(RuleSpec())};
  EXPECT_EQ(pqSelectString("planet_osm_line", primary, false), "planet_osm_line");
  EXPECT_EQ(pqSelectString("planet_osm_line", unfiltered, true), "planet_osm_line");
  EXPECT_EQ(pqSelectString("planet_osm_line", {}, true), "planet_osm_line");
  EXPECT_EQ(pqSelectString("planet_osm_line", primary, true),
            "(SELECT * FROM planet_osm_line WHERE (\"type\" IN ('primary'))) as filtered");

  // Through the writer: only with the flag set.
  Written off =
      datasourceOf(mml::PostGIS{"", "", "", "", "", "", "t", "", "", ""}, {}, false, primary);
  // The other fields are empty and dropped, which makes table the first parameter.
  EXPECT_EQ(off.params->at(0), (Parameter{"table", "t"}));
  Written on =
      datasourceOf(mml::PostGIS{"", "", "", "", "", "", "t", "", "", ""}, {}, true, primary);
  EXPECT_EQ(on.params->at(0),
            (Parameter{"table", "(SELECT * FROM t WHERE (\"type\" IN ('primary'))) as filtered"}));
}

}  // namespace
}  // namespace quorbel::builder::mapnik
