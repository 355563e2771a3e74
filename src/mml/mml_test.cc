/*
 * Runs Parse on small JSON texts, then on randomly damaged ones and on a directory of real
 * projects. The helpers form a chain: datasource wraps its text as a layer body for oneLayer,
 * which wraps that as a project for parse, so a case states just the members it is about, and an
 * error comes back up unchanged. Tables pair such fragments with the expected fields or message.
 * Many messages are compared word for word, so rewording one in the parser means changing it here
 * too. CorpusProjectsRead takes its directory from the QUORBEL_CORPUS macro, which the build must
 * define.
 */
#include "mml/mml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quorbel::mml {
namespace {

// A record with the named fields set and the others empty.
template <class T>
T rec(std::initializer_list<std::pair<std::string T::*, const char*>> fields) {
  // The strings' own constructors leave the fields empty, so a case names just the ones it expects
  // to be filled: {&PostGIS::SRID, "900913"} sets t.SRID and nothing else.
  T t;
  for (const auto& [member, value] : fields) t.*member = value;
  return t;
}

// The stream is local, so its read position is lost on return; a test that looks at what Parse
// left unread has to make its own stream.
base::Result<MML> parse(const std::string& text) {
  std::istringstream in(text);
  return Parse(in);
}

// A project with one layer whose body is given.
base::Result<Layer> oneLayer(const std::string& layerBody) {
  // The body is pasted between the braces as it stands: it must be whole members without a
  // trailing comma. An empty body gives {"Layer": [{}]}, a layer with nothing set.
  auto m = parse("{\"Layer\": [{" + layerBody + "}]}");
  if (!m) return m.error();
  // Keeps the index below in range: a parser that dropped the layer gives a failed test, not a
  // read past the end of the vector.
  if (m->Layers.size() != 1) return base::Error("want one layer");
  return m->Layers[0];
}

// An empty dsBody gives an empty Datasource object, which is not the same input as a layer without
// the key or with a null there.
base::Result<Datasource> datasource(const std::string& dsBody) {
  auto l = oneLayer("\"Datasource\": {" + dsBody + "}");
  if (!l) return l.error();
  return l->Datasource;
}

// The first layer fills the fields and adds entries that have none ("name", "key_field"); the
// second leaves most out and spells its keys with other letter case.
TEST(MMLTest, WholeProject) {
  auto m = parse(R"({
    "Name": "demo",
    "Stylesheet": ["base.mss", "sub/roads.mss"],
    "Layer": [
      {"id": "roads", "class": "major minor", "srs": "+init=epsg:3857", "geometry": "linestring",
       "status": "on", "name": "ignored", "properties": {"group-by": "layer"},
       "Datasource": {"type": "postgis", "host": "h", "port": "5432", "dbname": "gis",
                      "user": "u", "password": "p", "table": "planet", "srid": 900913,
                      "geometry_field": "way", "extent": "-1,-1,1,1", "key_field": "id"}},
      {"ID": "water", "Geometry": "polygon", "Status": "off",
       "Datasource": {"file": "water.shp", "srid": "4326"}}
    ]})");
  // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
  // good result.
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Name, "demo");
  EXPECT_EQ(m->Stylesheets, (std::vector<std::string>{"base.mss", "sub/roads.mss"}));
  // An ASSERT, as the indexing below needs both layers to be there.
  ASSERT_EQ(m->Layers.size(), 2u);
  const Layer& roads = m->Layers[0];
  EXPECT_EQ(roads.ID, "roads");
  EXPECT_EQ(roads.Classes, (std::vector<std::string>{"major", "minor"}));
  EXPECT_EQ(roads.SRS, "+init=epsg:3857");
  EXPECT_EQ(roads.Type, GeometryType::LineString);
  EXPECT_TRUE(roads.Active);
  EXPECT_EQ(roads.GroupBy, "layer");
  // The values are positional, in the order PostGIS declares its members. As they are all strings,
  // reordering the struct would still compile here and compare the wrong fields. "dbname" lands in
  // Database, "table" in Query, and the JSON number 900913 becomes text.
  PostGIS want{"", "h", "5432", "gis", "u", "p", "planet", "900913", "way", "-1,-1,1,1"};
  // Checked first because std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<PostGIS>(roads.Datasource));
  EXPECT_EQ(std::get<PostGIS>(roads.Datasource), want);
  const Layer& water = m->Layers[1];
  EXPECT_EQ(water.ID, "water");
  EXPECT_EQ(water.Type, GeometryType::Polygon);
  EXPECT_FALSE(water.Active);
  // A layer without a class has one empty class name, not an empty list; code that walks Classes
  // sees at least that one entry.
  EXPECT_EQ(water.Classes, (std::vector<std::string>{""}));
  // With a "file" and no "type", the record is read as a shapefile.
  EXPECT_EQ(std::get<Shapefile>(water.Datasource), (Shapefile{"", "water.shp", "4326"}));
}

// parseGeometryType and String are not inverses: String gives "Point", which parses as Unknown,
// since the parser accepts the lower-case words alone.
TEST(MMLTest, GeometryTypes) {
  const std::pair<const char*, GeometryType> cases[] = {
      {"point", GeometryType::Point},           {"polygon", GeometryType::Polygon},
      {"linestring", GeometryType::LineString}, {"Polygon", GeometryType::Unknown},
      {"Point", GeometryType::Unknown},         {"", GeometryType::Unknown},
      {"raster", GeometryType::Unknown},        {"LINESTRING", GeometryType::Unknown},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseGeometryType(text), want) << text;
  EXPECT_STREQ(String(GeometryType::Point), "Point");
  EXPECT_STREQ(String(GeometryType::Polygon), "Polygon");
  EXPECT_STREQ(String(GeometryType::LineString), "LineString");
  EXPECT_STREQ(String(GeometryType::Unknown), "Unknown");
  // A geometry the parser does not know is not an error: the layer is still read, with Unknown,
  // just as when the key is missing.
  auto l = oneLayer(R"("geometry": "Polygon")");
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l->Type, GeometryType::Unknown);
  l = oneLayer("");
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l->Type, GeometryType::Unknown);
}

// Only the exact text "off" switches a layer off; a missing, null, empty or differently spelled
// status leaves it on. Parse has to set this itself, as Layer's own default for Active is false.
// Class text is split at each single space, so "roads  major" gives "roads", "", "major", and a
// space at either end gives an empty name there.
TEST(MMLTest, StatusAndClasses) {
  struct Case {
    const char* body;
    bool active;
    std::vector<std::string> classes;
  };
  const Case cases[] = {
      {R"("status": "off")", false, {""}},
      {R"("status": "OFF")", true, {""}},
      {R"("status": "Off")", true, {""}},
      {R"("status": "")", true, {""}},
      {R"("status": null)", true, {""}},
      {"", true, {""}},
      {R"("class": "")", true, {""}},
      {R"("class": "roads")", true, {"roads"}},
      {R"("class": "roads major")", true, {"roads", "major"}},
      {R"("class": "roads  major")", true, {"roads", "", "major"}},
      {R"("class": " lead")", true, {"", "lead"}},
      {R"("class": "trail ")", true, {"trail", ""}},
  };
  for (const auto& c : cases) {
    auto l = oneLayer(c.body);
    ASSERT_TRUE(l.ok()) << c.body << ": " << l.error().text();
    EXPECT_EQ(l->Active, c.active) << c.body;
    EXPECT_EQ(l->Classes, c.classes) << c.body;
  }
}

// A "group-by" that is not a string is passed over without an error, unlike a wrong type for "id"
// or "class". The key "properties" may have any letter case, but the entries inside it may not.
TEST(MMLTest, GroupBy) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("properties": {"group-by": "layer"})", "layer"},
      {R"("properties": {"group-by": 5})", ""},
      {R"("properties": {"group-by": null})", ""},
      {R"("properties": {"group-by": ["a"]})", ""},
      {R"("properties": {"Group-By": "layer"})", ""},  // entry names are exact
      {R"("properties": {})", ""},
      {R"("properties": null)", ""},
      {R"("Properties": {"group-by": "x"})", "x"},
  };
  for (const auto& [body, want] : cases) {
    auto l = oneLayer(body);
    ASSERT_TRUE(l.ok()) << body << ": " << l.error().text();
    EXPECT_EQ(l->GroupBy, want) << body;
  }
}

// An empty {} in a case is an absent limit. Values are kept unrounded, 5.5 included, and a limit
// of the wrong JSON type counts as not given and does not fail the project.
TEST(MMLTest, ZoomLimits) {
  using Limit = std::optional<double>;
  struct Case {
    const char* body;
    Limit min, max;
  };
  const Case cases[] = {
      {R"("properties": {"minzoom": 15})", 15.0, {}},
      {R"("properties": {"maxzoom": 9, "minzoom": 5})", 5.0, 9.0},
      {R"("properties": {"minzoom": 5.5, "group-by": "g"})", 5.5, {}},
      {R"("properties": {"minzoom": "15", "maxzoom": null})", {}, {}},  // numbers only
      {R"("properties": {"MinZoom": 15})", {}, {}},                     // entry names are exact
      {R"("properties": {})", {}, {}},
      {R"("name": "x")", {}, {}},
  };
  for (const Case& c : cases) {
    auto l = oneLayer(c.body);
    ASSERT_TRUE(l.ok()) << c.body << ": " << l.error().text();
    // Comparing the optionals checks presence as well as value, so an absent limit does not pass
    // for 0. The numbers used here are exact as doubles, so plain equality is enough.
    EXPECT_EQ(l->MinZoom, c.min) << c.body;
    EXPECT_EQ(l->MaxZoom, c.max) << c.body;
  }
}

TEST(MMLTest, KeyCase) {
  // Exact and case-insensitive keys fill the same fields; unknown keys are skipped.
  auto m = parse(R"({"NAME": "n", "stylesheet": ["a.mss"], "layer": [
      {"iD": "x", "CLASS": "c", "Srs": "s", "GEOMETRY": "point", "sTaTuS": "off",
       "datasource": {"file": "f.shp"}, "PROPERTIES": {"group-by": "g"}, "extra": {"a": 1}}],
      "bounds": [1, 2, 3, 4], "interactivity": false})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Name, "n");
  EXPECT_EQ(m->Stylesheets, std::vector<std::string>{"a.mss"});
  ASSERT_EQ(m->Layers.size(), 1u);
  const Layer& l = m->Layers[0];
  EXPECT_EQ(l.ID, "x");
  EXPECT_EQ(l.Classes, std::vector<std::string>{"c"});
  EXPECT_EQ(l.SRS, "s");
  EXPECT_EQ(l.Type, GeometryType::Point);
  EXPECT_FALSE(l.Active);
  EXPECT_EQ(l.GroupBy, "g");
  EXPECT_TRUE(std::holds_alternative<Shapefile>(l.Datasource));

  // Plural keys match nothing.
  auto plural = parse(R"({"Stylesheets": ["a.mss"], "Layers": [{"id": "x"}]})");
  ASSERT_TRUE(plural.ok());
  EXPECT_TRUE(plural->Stylesheets.empty());
  EXPECT_TRUE(plural->Layers.empty());

  // Two spellings of one key: the exact spelling wins wherever it stands;
  // between two other spellings the later one wins.
  const std::pair<const char*, const char*> spellings[] = {
      {R"("id": "folded", "ID": "exact")", "exact"},
      {R"("ID": "exact", "id": "folded")", "exact"},
      {R"("Id": "first", "id": "second")", "second"},
      {R"("ID": "one", "ID": "two")", "two"},
  };
  // In the first two rows "ID" wins from either position, so a plain "last one wins" would fail
  // the first or second row. That rule holds just between spellings of equal rank, as in the last
  // two rows.
  for (const auto& [body, want] : spellings) {
    auto l = oneLayer(body);
    ASSERT_TRUE(l.ok()) << body;
    EXPECT_EQ(l->ID, want) << body;
  }
  // The same rule at the top level: two folded spellings follow the exact one and neither replaces
  // it.
  auto top = parse(R"({"Name": "exact", "name": "folded", "NAME": "folded too"})");
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->Name, "exact");
}

// Entries that are not strings are turned into text. 5432.0 loses its fraction, 1e6 becomes
// "1e+06", null becomes "<nil>" instead of staying empty as it does for a layer's own fields, and
// an object prints its keys in sorted order. An extent is joined with commas only if it is a list
// of exactly four numbers; with three, or with a string among them, it prints like other lists.
TEST(MMLTest, Datasources) {
  struct Case {
    const char* body;
    Datasource want;
  };
  const Case cases[] = {
      {"", Datasource{}},
      {R"("type": "")", Datasource{}},
      {R"("file": "roads.shp")", Shapefile{"", "roads.shp", ""}},
      {R"("file": "roads.shp", "type": "shape", "srid": 4326)", Shapefile{"", "roads.shp", "4326"}},
      {R"("file": "a.sqlite", "type": "sqlite", "table": "t", "geometry_field": "g",
          "extent": "0,0,1,1", "srid": "3857")",
       SQLite{"", "a.sqlite", "3857", "t", "g", "0,0,1,1"}},
      {R"("file": "a.geojson", "type": "ogr", "layer": "OGRGeoJSON", "extent": "x")",
       OGR{"", "a.geojson", "", "OGRGeoJSON", "x"}},
      {R"("file": "dem.tif", "type": "gdal", "band": 1, "srid": "3857")",
       GDAL{"", "dem.tif", "3857", "", "1"}},
      // A postgis entry needs no file; a file with it is dropped.
      {R"("type": "postgis", "file": "ignored.shp", "table": "(select 1) as t")",
       PostGIS{"", "", "", "", "", "", "(select 1) as t", "", "", ""}},
      {R"("type": "postgis", "srid": 900913)", rec<PostGIS>({{&PostGIS::SRID, "900913"}})},
      {R"("type": "postgis", "srid": true)", rec<PostGIS>({{&PostGIS::SRID, "true"}})},
      {R"("type": "postgis", "srid": null)", rec<PostGIS>({{&PostGIS::SRID, "<nil>"}})},
      {R"("type": "postgis", "port": 5432.0)", rec<PostGIS>({{&PostGIS::Port, "5432"}})},
      {R"("type": "postgis", "port": 1e6)", rec<PostGIS>({{&PostGIS::Port, "1e+06"}})},
      {R"("type": "postgis", "port": 0.00001)", rec<PostGIS>({{&PostGIS::Port, "1e-05"}})},
      {R"("type": "postgis", "port": -85.5)", rec<PostGIS>({{&PostGIS::Port, "-85.5"}})},
      {R"("type": "postgis", "port": 20037508.34)",
       rec<PostGIS>({{&PostGIS::Port, "2.003750834e+07"}})},
      {R"("type": "postgis", "host": [1, "a", null, true])",
       rec<PostGIS>({{&PostGIS::Host, "[1 a <nil> true]"}})},
      {R"("type": "postgis", "host": {"b": 2, "a": [1]})",
       rec<PostGIS>({{&PostGIS::Host, "map[a:[1] b:2]"}})},
      // Four numbers become the text renderers read; a text stays as written.
      {R"("type": "postgis", "extent": [-180, -85, 180, 85])",
       rec<PostGIS>({{&PostGIS::Extent, "-180,-85,180,85"}})},
      {R"("type": "postgis", "extent": [-20037508.34, -0.5, 20037508.34, 1e-7])",
       rec<PostGIS>({{&PostGIS::Extent, "-2.003750834e+07,-0.5,2.003750834e+07,1e-07"}})},
      {R"("type": "postgis", "extent": "-180 -85 180 85")",
       rec<PostGIS>({{&PostGIS::Extent, "-180 -85 180 85"}})},
      {R"("type": "postgis", "extent": [1, 2, 3])", rec<PostGIS>({{&PostGIS::Extent, "[1 2 3]"}})},
      {R"("type": "postgis", "extent": [1, 2, 3, "4"])",
       rec<PostGIS>({{&PostGIS::Extent, "[1 2 3 4]"}})},
      {R"("type": "sqlite", "file": "a", "extent": [0, 1, 2, 3])",
       rec<SQLite>({{&SQLite::Filename, "a"}, {&SQLite::Extent, "0,1,2,3"}})},
      {R"("type": "ogr", "file": "a", "extent": [0, 1, 2, 3])",
       rec<OGR>({{&OGR::Filename, "a"}, {&OGR::Extent, "0,1,2,3"}})},
      {R"("type": "gdal", "file": "a", "extent": [0, 1, 2, 3])",
       rec<GDAL>({{&GDAL::Filename, "a"}, {&GDAL::Extent, "0,1,2,3"}})},
      // sqlite, ogr and gdal records read without a file.
      {R"("type": "sqlite")", SQLite{}},
      // The last of two identical entry names counts.
      {R"("type": "shape", "file": "a.shp", "file": "b.shp")",
       rec<Shapefile>({{&Shapefile::Filename, "b.shp"}})},
  };
  for (const auto& c : cases) {
    auto d = datasource(c.body);
    ASSERT_TRUE(d.ok()) << c.body << ": " << d.error().text();
    // Variants are equal only if they hold the same alternative with equal fields, so an empty
    // SQLite differs from an empty OGR. The index printed follows the order in Datasource: 0 none,
    // 1 PostGIS, 2 Shapefile, 3 SQLite, 4 OGR, 5 GDAL.
    EXPECT_TRUE(*d == c.want) << c.body << " gives variant " << d->index();
  }
}

// Type names are matched exactly, so "PostGIS" and "Shape" are refused. "shape" without a file is
// refused as well, although "sqlite" without one is read. The message prints the whole record with
// sorted keys, and a four-number extent in its joined form.
TEST(MMLTest, UnsupportedDatasources) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("type": "csv", "file": "a.csv")",
       "unsupported datasource type csv in map[file:a.csv type:csv]"},
      {R"("type": "shape")", "unsupported datasource type shape in map[type:shape]"},
      {R"("type": "PostGIS")", "unsupported datasource type PostGIS in map[type:PostGIS]"},
      {R"("type": "Shape", "file": "a.shp")",
       "unsupported datasource type Shape in map[file:a.shp type:Shape]"},
      {R"("type": 5)", "unsupported datasource type 5 in map[type:5]"},
      {R"("type": "x", "srid": 900913, "extent": [1, 2, 3, 4], "n": null)",
       "unsupported datasource type x in map[extent:1,2,3,4 n:<nil> srid:900913 type:x]"},
      // No secret reaches a message, whatever the letter case or depth.
      {R"("type": "pg", "password": "hunter2", "user": "u")",
       "unsupported datasource type pg in map[password:*** type:pg user:u]"},
      {R"("type": "pg", "Password": {"x": "hunter2"})",
       "unsupported datasource type pg in map[Password:*** type:pg]"},
      {R"("type": "pg", "opts": {"PASSWORD": "hunter2", "a": 1})",
       "unsupported datasource type pg in map[opts:map[PASSWORD:*** a:1] type:pg]"},
  };
  for (const auto& [body, want] : cases) {
    auto d = datasource(body);
    ASSERT_FALSE(d.ok()) << body;
    EXPECT_EQ(d.error().text(), want);
    // Stands apart from the exact comparison above: if a password ever got into both the message
    // and the expected text, this would still fail.
    EXPECT_EQ(d.error().text().find("hunter2"), std::string::npos);
  }
}

// One bad layer costs the whole project: the good layer before it is not returned, and the caller
// gets the error alone.
TEST(MMLTest, SecondLayerFailsWholeProject) {
  auto m = parse(R"({"Layer": [{"id": "ok", "Datasource": {"file": "a.shp"}},
                               {"id": "bad", "Datasource": {"type": "csv"}}]})");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "unsupported datasource type csv in map[type:csv]");
}

// Positions in messages count from 1, so the 7 in [{"id": "a"}, 7] is layer 2. "name" has no field
// in Layer, yet its type is checked all the same.
TEST(MMLTest, WrongJSONTypes) {
  struct Case {
    const char* json;
    const char* want;
  };
  const Case cases[] = {
      {R"({"Layer": "roads"})", "project file: \"Layer\" is a string, not a list of objects"},
      {R"({"Stylesheet": "a.mss"})",
       "project file: \"Stylesheet\" is a string, not a list of strings"},
      {R"({"Stylesheet": ["a.mss", 3]})",
       "project file: \"Stylesheet\" entry 2 is a number, not a string"},
      {R"({"Name": 1})", "project file: \"Name\" is a number, not a string"},
      {R"({"Layer": [{"id": "a"}, 7]})", "project file: layer 2 is a number, not an object"},
      {R"({"Layer": [{"id": 7}]})", "project file: \"id\" of layer 1 is a number, not a string"},
      {R"({"Layer": [{"class": ["a", "b"]}]})",
       "project file: \"class\" of layer 1 is a list, not a string"},
      {R"({"Layer": [{"status": false}]})",
       "project file: \"status\" of layer 1 is a boolean, not a string"},
      {R"({"Layer": [{"Datasource": "x.shp"}]})",
       "project file: \"Datasource\" of layer 1 is a string, not an object"},
      {R"({"Layer": [{"properties": []}]})",
       "project file: \"properties\" of layer 1 is a list, not an object"},
      {R"({"Layer": [{"name": {}}]})",
       "project file: \"name\" of layer 1 is an object, not a string"},
      {R"([1, 2])", "project file: the top level is a list, not an object"},
      {R"("text")", "project file: the top level is a string, not an object"},
  };
  for (const auto& c : cases) {
    auto m = parse(c.json);
    ASSERT_FALSE(m.ok()) << c.json;
    EXPECT_EQ(m.error().text(), c.want);
  }
}

// A null in a list keeps its place: [null, "a.mss"] gives two stylesheets, the first empty, and a
// null layer still counts as a layer.
TEST(MMLTest, NullsLeaveFieldsEmpty) {
  auto m = parse(R"({"Name": null, "Stylesheet": [null, "a.mss"], "Layer": [null,
      {"id": null, "srs": null, "Datasource": null, "properties": null}]})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Stylesheets, (std::vector<std::string>{"", "a.mss"}));
  ASSERT_EQ(m->Layers.size(), 2u);
  // The null layer and the layer made of null members must come out alike, switched on and without
  // a datasource.
  for (const auto& l : m->Layers) {
    EXPECT_EQ(l.ID, "");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(l.Datasource));
    EXPECT_TRUE(l.Active);
  }
  auto top = parse("null");
  ASSERT_TRUE(top.ok());
  EXPECT_TRUE(top->Layers.empty());
}

// Empty and blank input are syntax errors, whereas the text "null" reads as an empty project.
TEST(MMLTest, SyntaxErrors) {
  const char* cases[] = {
      "",
      "   ",
      "{",
      "{\"Layer\": [}",
      R"({"Layer": [{"id": "a",}]})",  // trailing comma
      "not json",
      "{'Name': 'single quotes'}",
  };
  for (const char* text : cases) {
    auto m = parse(text);
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error().kind(), base::ErrorKind::kText);
    EXPECT_NE(m.error().text().find("parse error"), std::string::npos) << m.error().text();
    // The message keeps the words "parse error" but must not carry the bracketed exception tag.
    EXPECT_EQ(m.error().text().find("[json.exception"), std::string::npos) << m.error().text();
  }
}

TEST(MMLTest, TextAfterTheValueIsNotRead) {
  std::istringstream in(R"({"Name": "a"} trailing garbage { [)");
  auto m = Parse(in);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Name, "a");
  std::string rest;
  // Reading on from the same stream shows where Parse stopped: directly after the closing brace,
  // with the space that follows still unread.
  std::getline(in, rest);
  EXPECT_EQ(rest, " trailing garbage { [");

  auto two = parse(R"({"Name": "first"}{"Name": "second"})");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->Name, "first");
}

// The brackets are never closed, so the text would be a syntax error in any case. Looking for
// "nesting" tells a stop at the depth limit from a parser that went through all 100000 levels to
// the end of the input.
TEST(MMLTest, DeepNestingIsRefusedNotCrashed) {
  std::string deep = "{\"Layer\": [{\"Datasource\": {\"type\": \"x\", \"v\": ";
  for (int i = 0; i < 100000; ++i) deep += '[';
  auto m = parse(deep);
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().text().find("nesting"), std::string::npos) << m.error().text();

  // Moderate nesting still reads and prints.
  std::string ok = R"({"Layer": [{"Datasource": {"type": "x", "v": )";
  // Closed this time, so the text is valid JSON. The project still fails, on its type "x", and
  // that error prints the value, which takes the printing code through the 100 levels too.
  for (int i = 0; i < 100; ++i) ok += '[';
  for (int i = 0; i < 100; ++i) ok += ']';
  ok += "}}]}";
  auto n = parse(ok);
  ASSERT_FALSE(n.ok());
  // rfind with position 0 can match only at the start, so this is a test for a prefix; the
  // brackets after the first two are not compared.
  EXPECT_EQ(n.error().text().rfind("unsupported datasource type x in map[type:x v:[[", 0), 0u);
}

TEST(MMLTest, UnicodeAndEscapes) {
  auto l = oneLayer(R"("id": "stra\u00dfe \"q\"", "Datasource": {"file": "d\u00e9j\u00e0.shp"})");
  ASSERT_TRUE(l.ok()) << l.error().text();
  // The expected text is split in two because a hex escape takes as many hex digits as follow:
  // "\x9fe" would be read as one escape, not as the byte 9f and an "e".
  EXPECT_EQ(l->ID,
            "stra\xc3\x9f"
            "e \"q\"");
  EXPECT_EQ(std::get<Shapefile>(l->Datasource).Filename, "d\xc3\xa9j\xc3\xa0.shp");
}

// Damaged projects come back as a project or as one error with a text;
// never a crash (run under the sanitizers to see memory faults).
TEST(MMLTest, MutatedProjectsNeverCrash) {
  // Holds nested lists and objects, a null, a very large number and a four-number extent, so that
  // damage can fall on many kinds of value.
  const std::string good = R"({"Name": "n", "Stylesheet": ["a.mss"], "Layer": [
      {"id": "roads", "class": "a b", "status": "off", "properties": {"group-by": "x"},
       "Datasource": {"type": "postgis", "extent": [-180, -85, 180, 85], "password": "p",
                      "srid": 900913, "n": null, "o": {"k": [true, 1.5e300]}}}]})";
  const std::string alphabet = "{}[]\",:0123456789.eE+-tfnul \\\n\x80\xff\u0000";
  // The seed is fixed, so the same build makes the same texts on each run and a failure can be
  // repeated.
  std::mt19937 rng(20150901);
  int ok = 0, failed = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string t = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    // The test for empty guards the modulo below, which is undefined for a size of zero. It would
    // matter if the starting text were made very short.
    for (int e = 0; e < edits && !t.empty(); ++e) {
      size_t at = rng() % t.size();
      // One edit removes up to 3 bytes, adds a single byte, or copies up to 15 bytes from
      // elsewhere in the text; the copy can repeat keys or unbalance brackets.
      switch (rng() % 3) {
        case 0:
          t.erase(at, 1 + rng() % 3);
          break;
        case 1:
          t.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          t.insert(at, t.substr(rng() % t.size(), rng() % 16));
          break;
      }
    }
    auto m = parse(t);
    // Either outcome is accepted, since some edits, such as an added space between members, leave
    // a valid project. What is required is that a failure has a text.
    if (m) {
      ++ok;
    } else {
      ++failed;
      EXPECT_FALSE(m.error().text().empty()) << t;
    }
  }
  // Both counts must be above zero; otherwise the loop would have exercised just one of the two
  // outcomes.
  EXPECT_GT(ok, 0);
  EXPECT_GT(failed, 0);
}

TEST(MMLTest, CorpusProjectsRead) {
  namespace fs = std::filesystem;
  fs::path corpus = QUORBEL_CORPUS;
  // Without the directory the test is reported as skipped, not as passed.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int read = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().extension() != ".mml") continue;
    std::ifstream in(e.path());
    auto m = Parse(in);
    // This file has a trailing comma after an object member: not JSON.
    if (e.path().filename() == "osm-bright.imposm.mml") {
      EXPECT_FALSE(m.ok()) << e.path();
      // Leaves this file out of the count, so it cannot satisfy the check after the loop by
      // itself.
      continue;
    }
    // A file that cannot be opened ends up here too: the stream gives no text, and empty input is
    // an error.
    ASSERT_TRUE(m.ok()) << e.path() << ": " << m.error().text();
    EXPECT_FALSE(m->Layers.empty()) << e.path();
    EXPECT_FALSE(m->Stylesheets.empty()) << e.path();
    ++read;
  }
  // Fails when the directory exists but holds no readable project; without it the test would pass
  // having checked nothing.
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace quorbel::mml
