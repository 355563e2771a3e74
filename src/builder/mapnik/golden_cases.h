// The documents whose exact text is kept in testdata/golden, one file per
// case and dialect. The renderer test loads every case marked loadable
// after making its data files, so the names the fake locator answers are
// relative to the document's directory.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builder/mapnik/map.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik::testing {

// One document to build and compare. The name selects the golden file, so it must be unique among
// the cases, and renaming a case means renaming its files.
struct GoldenCase {
  std::string name;
  // True when every datasource of the document exists once the data of
  // testdata is made (no PostGIS, no deliberately missing file).
  bool loadable;
  // Fills the map, and where needed first sets up the locator. Both are changed in place, so a
  // locator passed on to another case would keep the settings made here.
  std::function<void(Map&, FakeLocator&)> build;
};

// A shapefile source with only its file set. The third field stays empty; the datasources case
// covers a filled one.
inline mml::Datasource Shape(std::string file) { return mml::Shapefile{"", std::move(file), ""}; }
// The file and the layer inside it are both called features. The third and fifth fields stay empty
// here and are filled in the datasources case.
inline mml::Datasource Features() { return mml::OGR{"", "features.geojson", "", "features", ""}; }

// The smallest visible line, for cases in which the symbolizer itself is not the point. Both
// declarations leave the third member empty, so they belong together; the symbolizers case uses
// "img" there to describe a second marker in the same rule.
inline std::vector<Decl> Line(double width, color::RGBA c) {
  return {{"line-width", width, ""}, {"line-color", c, ""}};
}

// Returns the same list on every call. A change to a case changes its document in every dialect,
// so the golden files have to change with it.
inline const std::vector<GoldenCase>& GoldenCases() {
  using mss::Value;
  // Built on the first call and kept until the program ends, so callers may hold references to the
  // cases. The lambdas in the list capture nothing, so a case can be built once per dialect
  // without carrying anything over.
  static const std::vector<GoldenCase> cases = {
      {"worked_example", true,
       [](Map& m, FakeLocator&) {
         // A single filter keeps just its own parentheses: ([type] = 'motorway'). The rules for
         // roads do not call layer(), while rules for other layers name theirs.
         m.AddLayer(MakeLayer("roads", Shape("roads.shp")),
                    {MakeRule(RuleSpec()
                                  .filters({MakeFilter("type", mss::EQ, Value("motorway"))})
                                  .zoom(Levels(10, 30))
                                  .decls(Line(2, Rgba(1, 0, 0))))});
       }},
      {"zoom_limits", true,
       [](Map& m, FakeLocator&) {
         // One entry per layer, with one rule for each zoom range. Levels 21, 22 and 23 stand
         // alone so that a scale limit off by one level shows up. Two entries have a gap between
         // their ranges: level 8 is in neither range of z5_7_and_9_12, and levels 6 to 9 are in
         // neither range of z0_5_and_10_30.
         struct {
           const char* id;
           std::vector<mss::ZoomRange> zooms;
         } layers[] = {
             {"all", {mss::AllZoom}},
             {"z0", {Levels(0, 0)}},
             {"z0_12", {Levels(0, 12)}},
             {"z10_30", {Levels(10, 30)}},
             {"z21", {Levels(21, 21)}},
             {"z22", {Levels(22, 22)}},
             {"z23", {Levels(23, 23)}},
             {"z24_30", {Levels(24, 30)}},
             {"z27", {Levels(27, 27)}},
             {"z5_7_and_9_12", {Levels(5, 7), Levels(9, 12)}},
             {"z0_5_and_10_30", {Levels(0, 5), Levels(10, 30)}},
             {"never", {mss::InvalidZoom}},
         };
         // Each layer uses the same file and the same line, so apart from their names the layers
         // differ only in their zoom ranges.
         for (const auto& l : layers) {
           // Declared inside the loop so that each layer starts with no rules; otherwise a layer
           // would also get the ranges of the layers before it.
           std::vector<mss::Rule> rules;
           for (mss::ZoomRange z : l.zooms) {
             // The id goes to the rule here and to the layer below, so the two names cannot drift
             // apart.
             rules.push_back(
                 MakeRule(RuleSpec().layer(l.id).zoom(z).decls(Line(1, Rgba(0, 0, 0)))));
           }
           m.AddLayer(MakeLayer(l.id, Shape("roads.shp")), rules);
         }
       }},
      {"layers", true,
       [](Map& m, FakeLocator&) {
         // A named copy is needed because the flag and the grouping are set after MakeLayer and
         // must be in place before AddLayer.
         mml::Layer off = MakeLayer("inactive", Shape("roads.shp"));
         off.Active = false;
         // The group-by attribute is left out when empty, so it takes a value like this one to
         // bring it into the text.
         off.GroupBy = "kind";
         m.AddLayer(off, {MakeRule(RuleSpec().layer("inactive").decls(Line(1, Rgba(0, 0, 0))))});
         // A layer with a datasource but an empty rule list, the counterpart of the next layer,
         // which has a rule but no datasource.
         m.AddLayer(MakeLayer("no_rules", Shape("roads.shp")), {});
         // Without a second argument MakeLayer gets no datasource. The case still counts as
         // loadable, as there is no file that could be missing.
         m.AddLayer(MakeLayer("no_datasource"),
                    {MakeRule(RuleSpec().layer("no_datasource").decls(Line(1, Rgba(0, 0, 0))))});
         // The third argument gives this layer a projection of its own, where the other layers of
         // the case take the default of MakeLayer.
         m.AddLayer(MakeLayer("wgs84", Features(), "+proj=longlat +datum=WGS84 +no_defs"),
                    {MakeRule(RuleSpec().layer("wgs84").decls(Line(1, Rgba(0, 0, 0))))});
         // The alpha of 0.5 calls for the rgba() form of a colour, which the FmtColor test shows
         // for these same four numbers; an opaque colour would only show the short # form.
         m.SetBackgroundColor(Rgba(1, 0.5, 0, 0.5));
       }},
      {"styles", true,
       [](Map& m, FakeLocator&) {
         // Attachments "", casing, "" in cascade order: the name roads comes back.
         m.AddLayer(MakeLayer("roads", Shape("roads.shp")),
                    {MakeRule(RuleSpec().decls(Line(3, Rgba(0, 0, 1)))),
                     MakeRule(RuleSpec().attachment("casing").decls(
                         {{"line-width", 5.0, ""}, {"comp-op", Value("multiply"), ""}})),
                     MakeRule(RuleSpec()
                                  .attachment("casing")
                                  .filters({MakeFilter("lanes", mss::GT, Value(2.0))})
                                  .decls({{"line-width", 7.0, ""}, {"opacity", 0.5, ""}})),
                     MakeRule(RuleSpec()
                                  .filters({MakeFilter("type", mss::EQ, Value("primary")),
                                            MakeFilter("z", mss::NEQ, Value())})
                                  .decls({{"line-width", 1.0, ""}, {"opacity", 0.00001, ""}}))});
         // A second project layer with the same id: its style takes a new name too.
         m.AddLayer(MakeLayer("roads", Shape("roads.shp")),
                    {MakeRule(RuleSpec().decls(Line(1, Rgba(0, 1, 0))))});
       }},
      {"symbolizers", true,
       [](Map& m, FakeLocator&) {
         // Collects four rules for one layer. Together they set properties of all nine symbolizer
         // kinds, so a renamed or reordered attribute shows up in the golden text.
         std::vector<mss::Rule> rules;
         // Has no filter, so its filter text is empty and the Filter element is left out. It sets
         // line, polygon, polygon pattern, point and building properties in a single rule. The
         // false for line-clip matters: a false that was set is written, while a property not set
         // is left out. The dash list 5, 2.5 has one whole and one broken number.
         rules.push_back(MakeRule(RuleSpec()
                                      .layer("features")
                                      .decls({{"line-width", 1.5, ""},
                                              {"line-clip", false, ""},
                                              {"line-color", Rgba(1, 0, 0), ""},
                                              {"line-dasharray", mss::ValueList{5.0, 2.5}, ""},
                                              {"line-gamma", 0.8, ""},
                                              {"line-gamma-method", Value("power"), ""},
                                              {"line-cap", Value("round"), ""},
                                              {"line-join", Value("bevel"), ""},
                                              {"line-offset", -2.0, ""},
                                              {"line-opacity", 0.5, ""},
                                              {"line-rasterizer", Value("fast"), ""},
                                              {"line-simplify", 0.5, ""},
                                              {"line-smooth", 0.25, ""},
                                              {"polygon-fill", Rgba(0, 1, 0, 0.25), ""},
                                              {"polygon-opacity", 0.75, ""},
                                              {"polygon-gamma", 0.5, ""},
                                              {"polygon-gamma-method", Value("linear"), ""},
                                              {"polygon-pattern-file", Value("point.svg"), ""},
                                              {"polygon-pattern-alignment", Value("global"), ""},
                                              {"point-file", Value("point.svg"), ""},
                                              {"point-allow-overlap", true, ""},
                                              {"point-opacity", 0.9, ""},
                                              {"point-transform", Value("scale(2)"), ""},
                                              {"point-ignore-placement", true, ""},
                                              {"building-fill", Rgba(0.5, 0.5, 0.5, 0.5), ""},
                                              {"building-height", 12.0, ""}})));
         // Sets text and shield properties in one rule. The four shield offsets are 2, 3, 4 and 5,
         // all different, because the shield-text-dx and shield-dx properties are easily swapped
         // with the attributes of similar names; equal numbers would hide that. The label joins
         // two fields and a text, which fmtField writes as [name] + ' - ' + [kind]. The text has
         // one lone face and the shield a list of two, so both shapes of that value occur.
         rules.push_back(MakeRule(
             RuleSpec()
                 .layer("features")
                 .filters({MakeFilter("kind", mss::EQ, Value("label"))})
                 .decls({{"text-size", 10.0, ""},
                         {"text-fill", Rgba(0, 0, 0), ""},
                         {"text-name",
                          mss::ValueList{mss::Field{"[name]"}, Value(" - "), mss::Field{"[kind]"}},
                          ""},
                         {"text-placement", Value("point"), ""},
                         {"text-halo-fill", Rgba(1, 1, 1), ""},
                         {"text-halo-radius", 1.5, ""},
                         {"text-opacity", 0.8, ""},
                         {"text-wrap-character", Value(";"), ""},
                         {"text-wrap-before", true, ""},
                         {"text-wrap-width", 40.0, ""},
                         {"text-dx", 1.0, ""},
                         {"text-dy", -1.0, ""},
                         {"text-character-spacing", 0.5, ""},
                         {"text-line-spacing", 2.0, ""},
                         {"text-allow-overlap", true, ""},
                         {"text-spacing", 100.0, ""},
                         {"text-min-distance", 5.0, ""},
                         {"text-clip", false, ""},
                         {"text-transform", Value("uppercase"), ""},
                         {"text-face-name", Value("DejaVu Sans Book"), ""},
                         {"shield-file", Value("shield.svg"), ""},
                         {"shield-size", 9.0, ""},
                         {"shield-fill", Rgba(0, 0, 0.5), ""},
                         {"shield-name", Value("[name]"), ""},
                         {"shield-placement", Value("line"), ""},
                         {"shield-opacity", 0.5, ""},
                         {"shield-clip", true, ""},
                         {"shield-allow-overlap", false, ""},
                         {"shield-avoid-edges", true, ""},
                         {"shield-halo-fill", Rgba(1, 1, 0), ""},
                         {"shield-halo-radius", 2.0, ""},
                         {"shield-character-spacing", 1.0, ""},
                         {"shield-wrap-character", Value("_"), ""},
                         {"shield-wrap-before", false, ""},
                         {"shield-wrap-width", 30.0, ""},
                         {"shield-line-spacing", 1.0, ""},
                         {"shield-dx", 2.0, ""},
                         {"shield-dy", 3.0, ""},
                         {"shield-text-dx", 4.0, ""},
                         {"shield-text-dy", 5.0, ""},
                         {"shield-spacing", 200.0, ""},
                         {"shield-min-distance", 20.0, ""},
                         {"shield-min-padding", 6.0, ""},
                         {"shield-face-name",
                          mss::ValueList{Value("DejaVu Sans Bold"), Value("DejaVu Sans Book")},
                          ""}})));
         // Describes two markers in one rule: the unnamed one is an arrow of 8 by 6, the one named
         // "img" uses a file at 10 by 10. Sizes and colours differ between them, so a value that
         // slipped from one to the other would be visible.
         rules.push_back(MakeRule(RuleSpec()
                                      .layer("features")
                                      .filters({MakeFilter("kind", mss::EQ, Value("poi"))})
                                      .decls({{"marker-fill", Rgba(1, 0, 1), ""},
                                              {"marker-type", Value("arrow"), ""},
                                              {"marker-width", 8.0, ""},
                                              {"marker-height", 6.0, ""},
                                              {"marker-opacity", 0.7, ""},
                                              {"marker-placement", Value("line"), ""},
                                              {"marker-transform", Value("rotate(45)"), ""},
                                              {"marker-spacing", 50.0, ""},
                                              {"marker-line-color", Rgba(0, 0, 0), ""},
                                              {"marker-line-width", 1.0, ""},
                                              {"marker-allow-overlap", true, ""},
                                              {"marker-file", Value("point.svg"), "img"},
                                              {"marker-width", 10.0, "img"},
                                              {"marker-height", 10.0, "img"},
                                              {"marker-fill", Rgba(0, 0, 1), "img"},
                                              {"marker-line-color", Rgba(1, 0, 0), "img"},
                                              {"marker-allow-overlap", true, "img"}})));
         // The colorizer stops cover a negative value and zero. A stop always writes its value, so
         // the 0 must appear in the text and must not be dropped as if it were unset, as a scale
         // limit of 0 is.
         rules.push_back(MakeRule(
             RuleSpec()
                 .layer("features")
                 .filters({MakeFilter("kind", mss::EQ, Value("raster"))})
                 .decls(
                     {{"raster-opacity", 0.5, ""},
                      {"raster-epsilon", 0.01, ""},
                      {"raster-mesh-size", 16.0, ""},
                      {"raster-filter-factor", 2.0, ""},
                      {"raster-comp-op", Value("multiply"), ""},
                      {"raster-scaling", Value("bilinear"), ""},
                      {"raster-colorizer-default-mode", Value("linear"), ""},
                      {"raster-colorizer-default-color", Rgba(1, 0, 0, 0.5), ""},
                      {"raster-colorizer-stops",
                       mss::ValueList{mss::Stop{-100, Rgba(0, 0, 1)}, mss::Stop{0, Rgba(1, 0, 0)}},
                       ""}})));
         // All four rules go in with one call. A second call with the same id would add another
         // project layer, as the styles case does on purpose.
         m.AddLayer(MakeLayer("features", Features()), rules);
       }},
      {"mends", true,
       [](Map& m, FakeLocator&) {
         // Carries the values that need care in an expression. The quote in O'Brien and the
         // backslash after C: get a backslash in front. 1e21, -2^63 and minus infinity end in
         // ".0", while the value for r, the largest double below 2^63, is written as the integer
         // 9223372036854775000. The label text with a lone backslash is escaped the same way as
         // the filter texts.
         m.AddLayer(
             MakeLayer("quotes", Features(), ""),
             {MakeRule(
                 RuleSpec()
                     .layer("quotes")
                     .filters({MakeFilter("name", mss::EQ, Value("O'Brien")),
                               MakeFilter("path", mss::NEQ, Value("C:\\")),
                               MakeFilter("pop", mss::GT, Value(1e21)),
                               MakeFilter("q", mss::LT, Value(-9223372036854775808.0)),
                               MakeFilter("r", mss::GTE, Value(9223372036854774784.0)),
                               MakeFilter("s", mss::LTE, Value(-HUGE_VAL))})
                     .decls(
                         {{"text-size", 12.0, ""},
                          {"text-name",
                           mss::ValueList{mss::Field{"[name]"}, Value(" \\ "), Value("it's")}, ""},
                          {"text-face-name", Value("DejaVu Sans Book"), ""}}))});
         // Labels without a font are left out; the shield keeps its image and
         // text offsets apart.
         m.AddLayer(MakeLayer("labels", Features()),
                    {MakeRule(RuleSpec().layer("labels").decls(
                        {{"text-size", 10.0, ""},
                         {"text-name", Value("[name]"), ""},
                         {"shield-file", Value("shield.svg"), ""},
                         {"shield-name", Value("[name]"), ""},
                         {"shield-file", Value("shield.svg"), "b"},
                         {"shield-face-name", Value("DejaVu Sans Book"), "b"},
                         {"shield-dx", 2.0, "b"},
                         {"shield-text-dy", 3.0, "b"},
                         {"line-width", 1.0, ""},
                         {"line-rasterizer", Value("fast"), ""},
                         {"line-simplify", 1.0, ""},
                         {"line-smooth", 0.5, ""}}))});
       }},
      {"fontsets", true,
       [](Map& m, FakeLocator&) {
         // Takes the faces as a Value so that one helper serves both a lone name and a list. Size
         // and label text are fixed, so the labels differ only in layer and faces.
         auto label = [](const char* layer, Value faces) {
           return MakeRule(RuleSpec().layer(layer).decls({{"text-size", 10.0, ""},
                                                          {"text-name", Value("[name]"), ""},
                                                          {"text-face-name", faces, ""}}));
         };
         // Kept in a variable because layers a and b must ask for exactly the same faces in the
         // same order.
         Value bookBold = mss::ValueList{Value("DejaVu Sans Book"), Value("DejaVu Sans Bold")};
         // Within one layer, the first label asks for two faces and the second for one of them
         // alone.
         m.AddLayer(MakeLayer("a", Features()),
                    {label("a", bookBold), label("a", Value("DejaVu Sans Book"))});
         // Repeats the face list of layer a in another layer, so the golden text shows how a list
         // that was already used is handled across layers.
         m.AddLayer(MakeLayer("b", Features()), {label("b", bookBold)});
         // A font set made for a label that is then dropped for want of text.
         m.AddLayer(
             MakeLayer("c", Features()),
             {MakeRule(RuleSpec().layer("c").decls(
                 {{"text-size", 10.0, ""}, {"text-face-name", Value("DejaVu Serif Book"), ""}}))});
       }},
      {"postgis", false,
       [](Map& m, FakeLocator& loc) {
         // The datasource below names a different host, project-host, so the text shows which of
         // the two is used.
         loc.configured.Host = "db.example";
         // Contains characters that XML treats as markup, so the document is well formed only if
         // parameter values are escaped when written.
         loc.configured.Password = "s3cret&<>";
         // The table is a subquery with an alias, which Mapnik accepts in place of a table name.
         // The port, too, is not the PostgreSQL default, so a default written by mistake would be
         // noticed.
         m.AddLayer(MakeLayer("pg", mml::PostGIS{"", "project-host", "5433", "gis", "user", "",
                                                 "(select * from roads) as r", "3857", "way",
                                                 "-20037508,-20037508,20037508,20037508"}),
                    {MakeRule(RuleSpec().layer("pg").decls(Line(1, Rgba(0, 0, 0))))});
       }},
      {"datasources", true,
       [](Map& m, FakeLocator&) {
         // The same line rule for the vector sources; only the layer name varies, which leaves the
         // datasource parameters as the difference between these layers.
         auto rule = [](const char* layer) {
           return MakeRule(RuleSpec().layer(layer).decls(Line(1, Rgba(0, 0, 0))));
         };
         // Fills the third field, which Shape() leaves empty, so this layer is built directly and
         // not through that helper.
         m.AddLayer(MakeLayer("shape", mml::Shapefile{"", "roads.shp", "4326"}), {rule("shape")});
         // The box is given in exponent form, -1e6, while the OGR layer below spells out the same
         // box as -1000000. Keep both spellings, so that the golden text shows what becomes of
         // each.
         m.AddLayer(MakeLayer("sqlite", mml::SQLite{"", "features.sqlite", "3857", "features",
                                                    "GEOMETRY", "-1e6,-1e6,1e6,1e6"}),
                    {rule("sqlite")});
         m.AddLayer(MakeLayer("ogr", mml::OGR{"", "features.geojson", "3857", "features",
                                              "-1000000,-1000000,1000000,1000000"}),
                    {rule("ogr")});
         // Does not use the shared line rule, because Mapnik draws raster data through a raster
         // symbolizer. One raster property is set for that purpose.
         m.AddLayer(MakeLayer("gdal", mml::GDAL{"", "grid.asc", "", "", "1"}),
                    {MakeRule(RuleSpec().layer("gdal").decls({{"raster-opacity", 1.0, ""}}))});
       }},
      {"missing_files", false,
       [](Map& m, FakeLocator& loc) {
         // Holds one datasource file and one image file, so both kinds of lookup meet a missing
         // name. The names must match those used in the layer below, or the case no longer tests
         // anything missing. The assignment replaces any list the locator had before.
         loc.missing = {"nowhere.shp", "nowhere.svg"};
         m.AddLayer(MakeLayer("gone", Shape("nowhere.shp")),
                    {MakeRule(RuleSpec().layer("gone").decls(
                        {{"point-file", Value("nowhere.svg"), ""}}))});
       }},
      {"render_fixture", true,
       [](Map& m, FakeLocator&) {
         // Builds the filter that picks the features of one kind, for example ([kind] = 'park').
         // The values have to match the kind property in the features data.
         auto kind = [](const char* k) { return MakeFilter("kind", mss::EQ, Value(k)); };
         // Six rules with different values of kind, so a feature matches at most one of them and
         // is drawn by one symbolizer. Area, line and marker are red, blue and magenta, which
         // tells them apart in an image. Points, markers, texts and shields allow overlap, as
         // Mapnik would otherwise leave out those that collide with something already placed. The
         // marker has a line width of 0 so that no outline mixes with its fill.
         m.AddLayer(MakeLayer("features", Features()),
                    {MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("park")})
                                  .decls({{"polygon-fill", Rgba(1, 0, 0), ""}})),
                     MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("road")})
                                  .decls(Line(6, Rgba(0, 0, 1)))),
                     MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("poi")})
                                  .decls({{"point-file", Value("point.svg"), ""},
                                          {"point-allow-overlap", true, ""}})),
                     MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("marker")})
                                  .decls({{"marker-fill", Rgba(1, 0, 1), ""},
                                          {"marker-width", 16.0, ""},
                                          {"marker-height", 16.0, ""},
                                          {"marker-line-width", 0.0, ""},
                                          {"marker-allow-overlap", true, ""}})),
                     MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("label")})
                                  .decls({{"text-size", 24.0, ""},
                                          {"text-fill", Rgba(0, 0, 0), ""},
                                          {"text-name", Value("[name]"), ""},
                                          {"text-face-name", Value("DejaVu Sans Bold"), ""},
                                          {"text-allow-overlap", true, ""}})),
                     MakeRule(RuleSpec()
                                  .layer("features")
                                  .filters({kind("shield")})
                                  .decls({{"shield-file", Value("shield.svg"), ""},
                                          {"shield-name", Value("[name]"), ""},
                                          {"shield-size", 10.0, ""},
                                          {"shield-fill", Rgba(0, 0, 0), ""},
                                          {"shield-face-name", Value("DejaVu Sans Book"), ""},
                                          {"shield-allow-overlap", true, ""}}))});
         // An opaque white ground; without a background colour Mapnik leaves the undrawn part of
         // the image transparent.
         m.SetBackgroundColor(Rgba(1, 1, 1));
       }},
  };
  return cases;
}

}  // namespace quorbel::builder::mapnik::testing
