/*
 * Pins the mapfile text written for each kind of datasource, together with the SQL, extent and
 * connection helpers behind the PostGIS items. The datasource tests run Map::addDatasource on a
 * Block and compare the text it gathers, often the whole of it, so item order, quoting and line
 * breaks are part of what must hold. The later tables call the helpers directly, without a Map,
 * which shows whether a failure lies in a helper or in the way its result is put into the layer.
 * Tests of reported problems capture stderr, since that is where the messages go.
 */
#include "builder/mapserver/datasource.h"

#include <gtest/gtest.h>

#include "builder/mapserver/map.h"
#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

using testing::FakeLocator;
using testing::MakeRule;

// The Block gets no name, so its text is the bare items, joined by line feeds with none after the
// last. No layer id is handed on; tests that need one call addDatasource themselves.
std::string itemsOf(Map& m, const mml::Datasource& ds, const std::vector<mss::Rule>& rules = {}) {
  Block layer;
  m.addDatasource(layer, ds, rules);
  return layer.String();
}

// The extension is dropped, a relative path gains "/maps/" and an absolute one keeps its place.
// The name with a double quote shows that the path is escaped before it goes inside the DATA
// quotes.
TEST(DatasourceTest, Shapefile) {
  struct Case {
    std::string file, want;
  };
  const Case cases[] = {
      {"data/roads.shp", "DATA \"/maps/data/roads\""},
      {"/abs/noext", "DATA \"/abs/noext\""},
      // The last dot anywhere in the path.
      {"/maps.d/roads", "DATA \"/maps\""},
      {"a.b.shp", "DATA \"/maps/a.b\""},
      {"/we\"ird.shp", "DATA \"/we\\\"ird\""},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    mml::Shapefile shp;
    shp.Filename = c.file;
    // Every case has the same numeric SRID, so the PROJECTION block is a constant tail and only
    // the DATA line differs.
    shp.SRID = "3857";
    EXPECT_EQ(itemsOf(m, shp), c.want + "\nPROJECTION\n  \"init=epsg:3857\"\nEND") << c.file;
  }
}

// The OGR file name is written as given, while the SQLite one gains "/db/". The OGR Layer value
// leaves no trace in the text, and the SQLite source, which has no SRID, gets no PROJECTION.
TEST(DatasourceTest, OgrAndSqlite) {
  Map m(std::make_shared<FakeLocator>());
  mml::OGR ogr;
  ogr.Filename = "data/x.geojson";
  ogr.SRID = "4326";
  ogr.Layer = "ignored";
  EXPECT_EQ(itemsOf(m, ogr),
            "CONNECTION \"data/x.geojson\"\nCONNECTIONTYPE ogr\n"
            "PROJECTION\n  \"init=epsg:4326\"\nEND");

  mml::SQLite lite;
  lite.Filename = "a.sqlite";
  // The SQLite query is put after "select type, geometry from " as it is: unlike a PostGIS query,
  // it keeps its "-- " text.
  lite.Query = "roads -- no comment removal";
  EXPECT_EQ(itemsOf(m, lite),
            "CONNECTION \"/db/a.sqlite\"\n"
            "DATA \"select type, geometry from roads -- no comment removal\"\n"
            "CONNECTIONTYPE ogr");

  // The query is project text inside a quoted string.
  lite.Query = "t\" END LAYER \"";
  // Both quotes of the query must come out with a backslash. Left bare, the first would end the
  // DATA string after "t" and MapServer would read END LAYER as statements.
  EXPECT_NE(itemsOf(m, lite).find("DATA \"select type, geometry from t\\\" END LAYER \\\"\"\n"),
            std::string::npos);
}

// Locator values win over the project's: host "db" replaces "project-host", and the password comes
// from the locator alone. Database and port, which the test sets only in the project, are kept,
// and the user, set in neither, leaves no "user=". The aliased query is wrapped, so its SRID
// appears twice, in DATA and in PROJECTION.
TEST(DatasourceTest, PostGIS) {
  auto loc = std::make_shared<FakeLocator>();
  loc->pg.Password = "secret";
  loc->pg.Host = "db";
  Map m(loc);
  mml::PostGIS pg;
  pg.Host = "project-host";
  pg.Database = "osm";
  pg.Port = "5433";
  pg.Query = "(select way as geometry from roads where name = \"x\") as data";
  pg.SRID = "900913";
  pg.Extent = "-180,-85,180,85";
  EXPECT_EQ(itemsOf(m, pg),
            "DATA \"geometry from (select *, NULL as nullid from (select way as geometry from "
            "roads where name = \\\"x\\\") as data) as nullidq using unique nullid using "
            "srid=900913\"\n"
            "CONNECTION \"host=db dbname=osm password=secret port=5433\"\n"
            "CONNECTIONTYPE postgis\n"
            "PROCESSING \"CLOSE_CONNECTION=DEFER\"\n"
            "EXTENT -180 -85 180 85\n"
            "PROJECTION\n  \"init=epsg:900913\"\nEND");
}

// The SRID is outside input inside the quoted DATA text; a wrapped query
// without a usable one is written without "using srid=" and logged once.
TEST(DatasourceTest, PostGISSridThatIsNotANumber) {
  // The DATA line up to the place of the SRID, still without its closing quote. A case then adds
  // either " using srid=3857" and the quote, or the quote alone.
  const std::string wrapped =
      "DATA \"geometry from (select *, NULL as nullid from (select way from t) as d) as nullidq "
      "using unique nullid";
  struct Case {
    const char* srid;
    std::string data, log;
  } cases[] = {
      {"3857", wrapped + " using srid=3857\"", ""},
      {"", wrapped + "\"",
       "layer \"a\\nb\": its PostGIS query needs an SRID, and there is none (\"srid\" of its "
       "datasource, or SRID of the configuration's PostGIS table)\n"},
      {"3857\" x", wrapped + "\"",
       "layer \"a\\nb\": its PostGIS query needs an SRID, and \"3857\\\" x\" is not a number "
       "(\"srid\" of its datasource, or SRID of the configuration's PostGIS table)\n"},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    mml::PostGIS pg;
    pg.Query = "(select way from t) as d";
    pg.SRID = c.srid;
    Block layer;
    // The line feed in the id must be logged as a backslash and "n", as the wanted messages show,
    // so that one problem stays on one log line.
    const std::string id = "a\nb";
    ::testing::internal::CaptureStderr();
    m.addDatasource(layer, pg, {}, &id);
    // The second call has no id and must add no message, because the captured log is compared with
    // exactly one. Both calls write to the same Block, which is why only its first line is
    // compared below.
    m.addDatasource(layer, pg, {});
    std::string log = ::testing::internal::GetCapturedStderr();
    std::string t = layer.String();
    EXPECT_EQ(t.substr(0, t.find('\n')), c.data) << c.srid;
    // The first 20 characters of a log line are skipped and not compared. The empty log has to be
    // tested first, since substr(20) on an empty string throws std::out_of_range.
    EXPECT_EQ(log.empty() ? "" : log.substr(20), c.log) << c.srid;
  }
  // A bare table name is not wrapped and needs no SRID.
  Map m(std::make_shared<FakeLocator>());
  mml::PostGIS pg;
  pg.Query = "roads";
  Block layer;
  // An id is passed as in the first call of the loop above, so the empty log here is due to the
  // query's form.
  const std::string id = "roads";
  ::testing::internal::CaptureStderr();
  m.addDatasource(layer, pg, {}, &id);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Empty, bracketed and three-number extents all lead to a layer without EXTENT, and the other
// items are still written. The CONNECTION item is there even when no connection value is set, as
// an empty string.
TEST(DatasourceTest, PostGISWithoutUsableExtentWritesNoExtent) {
  for (const char* extent : {"", "[-180 -85 180 85]", "1,2,3"}) {
    Map m(std::make_shared<FakeLocator>());
    mml::PostGIS pg;
    pg.Query = "roads";
    pg.Extent = extent;
    std::string t = itemsOf(m, pg);
    EXPECT_EQ(t.find("EXTENT"), std::string::npos) << extent;
    EXPECT_NE(t.find("CONNECTION \"\"\n"), std::string::npos) << t;
  }
}

TEST(DatasourceTest, ConnectionIsEscaped) {
  Map m(std::make_shared<FakeLocator>());
  mml::PostGIS pg;
  pg.Password = "p\"w\\";
  pg.Query = "roads";
  EXPECT_NE(itemsOf(m, pg).find("CONNECTION \"password=p\\\"w\\\\\"\n"), std::string::npos);
}

TEST(DatasourceTest, ProjectionOnlyForNumericCodes) {
  struct Case {
    std::string srid, want;
  };
  // MapServer refuses the whole mapfile for any other code.
  const Case cases[] = {
      {"3857", "PROJECTION\n  \"init=epsg:3857\"\nEND"},
      {"900913", "PROJECTION\n  \"init=epsg:900913\"\nEND"},
      {"", ""},
      {"true", ""},
      {"EPSG:4326", ""},
      {"3857\" END", ""},
  };
  for (const Case& c : cases) {
    Map m(std::make_shared<FakeLocator>());
    mml::OGR ogr;
    ogr.Filename = "x.geojson";
    ogr.SRID = c.srid;
    // The first two items are wanted whatever the SRID is: an unusable code drops only PROJECTION.
    // The line feed belongs to the PROJECTION part because a Block's text has none at its end.
    std::string want = "CONNECTION \"x.geojson\"\nCONNECTIONTYPE ogr";
    if (!c.want.empty()) want += "\n" + c.want;
    EXPECT_EQ(itemsOf(m, ogr), want) << c.srid;
  }
}

// A GDAL source adds no item at all, not even PROJECTION for its valid SRID, and the message names
// its values so that the layer can be found.
TEST(DatasourceTest, GdalIsReportedAndWritesNothing) {
  Map m(std::make_shared<FakeLocator>());
  mml::GDAL g;
  g.Filename = "dem.tif";
  g.SRID = "3857";
  g.Band = "1";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(itemsOf(m, g), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "datasource not supported by Mapserver: { dem.tif 3857  1}\n");
  // A plain Datasource also writes nothing. The capture has already ended here, so this line
  // checks the items alone.
  EXPECT_EQ(itemsOf(m, mml::Datasource{}), "");
}

// Accepted numbers keep their spelling, as ".5" and "3." show; only the separators change. The
// whole text must match: a fifth number, an exponent without digits or a lone minus sign refuses
// it all. The case with "\nEND" matters because EXTENT is written without quotes, where a line
// feed would start a new mapfile statement.
TEST(ExtentTest, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"-180,-85,180,85", "-180 -85 180 85"},
      {"-180 -85 180 85", "-180 -85 180 85"},
      {"-180, -85, 180, 85", "-180 -85 180 85"},
      {"-2.003750834e+07,-1e-05,.5,3.", "-2.003750834e+07 -1e-05 .5 3."},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"[-180 -85 180 85]", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"a,b,c,d", std::nullopt},
      {"1,2,3,4e", std::nullopt},
      {"1,2,3,-", std::nullopt},
      {"1;2;3;4", std::nullopt},
      {"1,2,3,4\nEND", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extentText(c.in), c.want) << c.in;
}

// The comment and its line feed together give one blank, so "select 1 -- one\nfrom t" keeps the
// blank before the hyphens and ends up with two. Quotes count only outside comments: the
// apostrophe in "-- it's" must not open a literal, or the text after it would be read in the wrong
// state.
TEST(SqlCommentsTest, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"select 1 -- one\nfrom t", "select 1  from t"},
      {"a -- x\nb -- y\nc", "a  b  c"},
      // Without a line feed the comment stays.
      {"select 1 -- last", "select 1 -- last"},
      // No blank after the hyphens: not a comment.
      {"a --x\nb", "a --x\nb"},
      {"where name = 'a -- b'\n", "where name = 'a -- b'\n"},
      {"where \"a -- b\" = 1 -- c\nx", "where \"a -- b\" = 1  x"},
      // '' inside a literal is a quote, not its end.
      {"'it''s -- x'\n -- y\nz", "'it''s -- x'\n  z"},
      {"'a' -- it's\nb", "'a'  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(removeSqlComments(c.in), c.want) << c.in;
}

// The wrapping depends on the alias after the subquery, with "as" in either case, and blanks
// behind the alias stay inside the wrapper. Comments have to go before line feeds become blanks;
// otherwise "-- all of them" would lose its end and hide "where x) as data". A carriage return is
// left alone.
TEST(PqSelectStringTest, Table) {
  struct Case {
    std::string query, want;
  };
  const Case cases[] = {
      {"roads", "geometry from roads"},
      {"(select * from roads) as data",
       "geometry from (select *, NULL as nullid from (select * from roads) as data) as nullidq "
       "using unique nullid using srid=3857"},
      {"(select * from roads) AS data  ",
       "geometry from (select *, NULL as nullid from (select * from roads) AS data  ) as "
       "nullidq using unique nullid using srid=3857"},
      // Two words are never wrapped.
      {"as data", "geometry from as data"},
      {"(select *\nfrom roads -- all of them\nwhere x) as data",
       "geometry from (select *, NULL as nullid from (select * from roads  where x) as data) as "
       "nullidq using unique nullid using srid=3857"},
      {"(select * from t where way && !bbox!) as q",
       "geometry from (select *, NULL as nullid from (select * from t where way && !BOX!) as q) "
       "as nullidq using unique nullid using srid=3857"},
      {"t where \"name\" = 'x'", "geometry from t where \\\"name\\\" = 'x'"},
      {"t where a ~ '\\d'", "geometry from t where a ~ '\\\\d'"},
      // A backslash before a quote must not turn the escaped quote into
      // the end of the string.
      {"t where a = '\\\"'", "geometry from t where a = '\\\\\\\"'"},
      {"t where name = 'a -- b'\n", "geometry from t where name = 'a -- b' "},
      {"carriage\r\nreturn", "geometry from carriage\r return"},
  };
  for (const Case& c : cases) {
    // With no rules and the filter off, only the query text decides the result. The fixed SRID
    // shows up just in the wrapped cases.
    EXPECT_EQ(pqSelectString(c.query, "3857", {}, false), c.want) << c.query;
  }
}

// The filter turns the bare table into "(SELECT * FROM roads WHERE ...) as filtered". That is a
// subquery with an alias, so a query that needed no wrapping now gets it, and with it the need for
// an SRID.
TEST(PqSelectStringTest, AutoTypeFilter) {
  std::vector<mss::Rule> rules = {
      MakeRule("roads", {{"line-width", 1.0}}, mss::AllZoom, {{"type", mss::EQ, "primary"}})};
  // Off, as both programs leave it: the rules never change the query.
  EXPECT_EQ(pqSelectString("roads", "3857", rules, false), "geometry from roads");
  EXPECT_EQ(pqSelectString("roads", "3857", rules, true),
            "geometry from (select *, NULL as nullid from (SELECT * FROM roads WHERE "
            "(\\\"type\\\" IN ('primary'))) as filtered) as nullidq using unique nullid using "
            "srid=3857");
  // No condition can be built: the query stays.
  std::vector<mss::Rule> unfiltered = {MakeRule("roads", {{"line-width", 1.0}})};
  // A rule without a filter takes every row, so no condition may be added.
  EXPECT_EQ(pqSelectString("roads", "3857", unfiltered, true), "geometry from roads");

  Map m(std::make_shared<FakeLocator>());
  // Checks that the Map's switch and the rules given to addDatasource both reach the query.
  m.SetAutoTypeFilter(true);
  mml::PostGIS pg;
  pg.Query = "roads";
  EXPECT_NE(itemsOf(m, pg, rules).find("as filtered"), std::string::npos);
}

// The parts have a fixed order with the port last, and an unset value leaves neither its key nor a
// spare blank behind.
TEST(PqConnectionStringTest, Table) {
  struct Case {
    mml::PostGIS pg;
    std::string want;
  };
  // The arguments follow another order than the text: the port is second here but is written at
  // the end.
  auto pg = [](std::string host, std::string port, std::string db, std::string user,
               std::string pw) {
    mml::PostGIS p;
    p.Host = host;
    p.Port = port;
    p.Database = db;
    p.Username = user;
    p.Password = pw;
    return p;
  };
  const Case cases[] = {
      {pg("", "", "", "", ""), ""},
      {pg("h", "5432", "osm", "u", "p"), "host=h dbname=osm user=u password=p port=5432"},
      {pg("", "", "osm", "", ""), "dbname=osm"},
      {pg("", "1", "", "u", ""), "user=u port=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(pqConnectionString(c.pg), c.want) << c.want;
}

}  // namespace
}  // namespace quorbel::builder::mapserver
