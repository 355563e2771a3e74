/*
 * Checks, kind by kind, which declarations yield a symbolizer and how it is written as XML. Most
 * tests are tables run through check, which hands each case's declarations to write; write builds
 * a fresh map with one rule, renders it and keeps the content of the Rule element. No state passes
 * from one case to the next, so font sets start at fontset-1 each time. Tests that care about
 * image lookups or font sets call write directly and read the other fields of the Result.
 */
#include <gtest/gtest.h>

#include "builder/mapnik/map.h"
#include "builder/mapnik/test_support.h"

namespace quorbel::builder::mapnik {
namespace {

using mss::Field;
using mss::Value;
using mss::ValueList;
using namespace testing;

// Holds copies of everything write reads back, so it stays usable after the map and the locator
// are gone.
struct Result {
  std::string symbolizers;  // the rule's content lines, without indentation
  // The lookups the locator saw, in order, as kind and file, such as Image:s.svg.
  std::vector<std::string> calls;
  std::vector<std::string> missing;
  std::vector<std::string> fontSets;
};

// The missing set names the files the locator is to report as not found; other images resolve to a
// path under /img. The symbolizers text stays empty when the rule wrote none.
Result write(const std::vector<Decl>& decls, std::set<std::string> missing = {}) {
  // Kept in a variable because the lookups and the missing files are read from it after the map
  // has run.
  auto locator = std::make_shared<FakeLocator>();
  locator->dir = "/img";
  locator->missing = std::move(missing);
  Map m(locator);
  mss::Rule rule = MakeRule(RuleSpec().decls(decls));
  m.AddLayer(MakeLayer("roads"), {rule});
  // The layer's copy shares its properties with this rule, so each call also checks that the
  // default instance was put back, even when the symbolizer was dropped.
  EXPECT_EQ(rule.Properties->DefaultInstance(), "");
  Result r;
  std::string doc = m.String();
  // The map holds one rule, so the first opening and closing tags found are the right ones.
  size_t start = doc.find("<Rule>");
  size_t end = doc.find("</Rule>");
  // 6 is the length of the opening tag, so inner begins just behind it and ends before the closing
  // tag.
  std::string inner = doc.substr(start + 6, end - start - 6);
  std::string line;
  // The index goes one past the last character so that the text after the last line break is
  // handled as a line too.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || inner[i] == '\n') {
      size_t first = line.find_first_not_of(' ');
      // Lines of nothing but spaces, such as the empty rest behind the opening tag, are dropped.
      if (first != std::string::npos) {
        // Separates lines rather than ending them, so expected texts carry no final line break.
        if (!r.symbolizers.empty()) r.symbolizers += '\n';
        r.symbolizers += line.substr(first);
      }
      line.clear();
    } else {
      line += inner[i];
    }
  }
  r.calls = locator->calls;
  r.missing = locator->MissingFiles();
  for (const FontSet& fs : m.XML().FontSets) {
    std::string text = fs.Name + ":";
    for (const Font& f : fs.Fonts) text += " " + f.FaceName;
    r.fontSets.push_back(text);
  }
  return r;
}

// The want text is compared with the whole of Result::symbolizers; an empty one means that no
// symbolizer may be written at all.
struct Case {
  const char* name;
  std::vector<Decl> decls;
  const char* want;
};

// A failed EXPECT_EQ does not end the test, so the remaining cases still run, and the name tells
// which one failed.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(write(c.decls).symbolizers, c.want) << c.name;
}

// Opaque colours are written in hex, #ff0000 and #0000ff here; an alpha below 1 switches to the
// rgba form with five decimals for the alpha.
const color::RGBA red = Rgba(1, 0, 0), blue = Rgba(0, 0, 1);

// A line depends on a numeric line-width: 0 counts, while a text or a missing width drops the
// symbolizer with all its other attributes. Any other attribute of the wrong kind is left out on
// its own.
TEST(LineSymbolizer, Cases) {
  // The long case declares its attributes in another order than it expects them, so the output
  // order cannot come from the declarations. In the last case instance b is declared first and
  // gives the first element, and the colours, declared in the opposite order, still reach their
  // own instance: blue with width 5, red with width 3.
  check({
      {"width and colour, stroke first",
       {{"line-width", 1.5, ""}, {"line-color", red, ""}},
       "<LineSymbolizer stroke=\"#ff0000\" stroke-width=\"1.5\"></LineSymbolizer>"},
      {"dash array and clip",
       {{"line-width", 1.0, ""},
        {"line-dasharray", ValueList{5.0, 2.5}, ""},
        {"line-clip", false, ""}},
       "<LineSymbolizer clip=\"false\" stroke-dasharray=\"5, 2.5\" stroke-width=\"1\">"
       "</LineSymbolizer>"},
      {"every attribute in record order",
       {{"line-smooth", 0.5, ""},
        {"line-simplify", 2.0, ""},
        {"line-rasterizer", Value("fast"), ""},
        {"line-opacity", 0.25, ""},
        {"line-offset", -3.0, ""},
        {"line-join", Value("miter"), ""},
        {"line-cap", Value("square"), ""},
        {"line-gamma-method", Value("power"), ""},
        {"line-gamma", 0.9, ""},
        {"line-color", Rgba(0, 0, 0, 0.5), ""},
        {"line-clip", true, ""},
        {"line-width", 4.0, ""}},
       "<LineSymbolizer clip=\"true\" stroke=\"rgba(0, 0, 0, 0.50000)\" stroke-gamma=\"0.9\" "
       "stroke-gamma-method=\"power\" stroke-linecap=\"square\" stroke-linejoin=\"miter\" "
       "offset=\"-3\" stroke-opacity=\"0.25\" rasterizer=\"fast\" simplify=\"2\" smooth=\"0.5\" "
       "stroke-width=\"4\"></LineSymbolizer>"},
      {"width 0 is still a line",
       {{"line-width", 0.0, ""}},
       "<LineSymbolizer stroke-width=\"0\"></LineSymbolizer>"},
      {"colour without width", {{"line-color", red, ""}}, ""},
      {"width given as a text", {{"line-width", Value("2"), ""}, {"line-color", red, ""}}, ""},
      {"other attributes of the wrong kind are left out",
       {{"line-width", 1.0, ""},
        {"line-color", Value("red"), ""},
        {"line-dasharray", 5.0, ""},
        {"line-cap", 1.0, ""}},
       "<LineSymbolizer stroke-width=\"1\"></LineSymbolizer>"},
      {"two instances in declaration order, each with its own properties",
       {{"line-width", 5.0, "b"},
        {"line-width", 3.0, "a"},
        {"line-color", red, "a"},
        {"line-color", blue, "b"}},
       "<LineSymbolizer stroke=\"#0000ff\" stroke-width=\"5\"></LineSymbolizer>\n"
       "<LineSymbolizer stroke=\"#ff0000\" stroke-width=\"3\"></LineSymbolizer>"},
  });
}

// polygon-pattern-file also starts with polygon-, so the pattern-only case makes sure that no
// PolygonSymbolizer comes along with it. The polygon itself depends on polygon-fill.
TEST(PolygonAndPatternSymbolizers, Cases) {
  // The last two cases hold the same declarations in opposite order, and the elements swap with
  // them. This matters because Mapnik draws the symbolizers of a rule in document order.
  check({
      {"fill with opacity and gamma",
       {{"polygon-fill", blue, ""},
        {"polygon-opacity", 0.5, ""},
        {"polygon-gamma", 0.7, ""},
        {"polygon-gamma-method", Value("linear"), ""}},
       "<PolygonSymbolizer fill=\"#0000ff\" gamma=\"0.7\" gamma-method=\"linear\" "
       "fill-opacity=\"0.5\"></PolygonSymbolizer>"},
      {"opacity without fill", {{"polygon-opacity", 0.5, ""}}, ""},
      {"pattern alone: the polygon writer adds nothing",
       {{"polygon-pattern-file", Value("hatch.png"), ""},
        {"polygon-pattern-alignment", Value("global"), ""}},
       "<PolygonPatternSymbolizer file=\"/img/hatch.png\" alignment=\"global\">"
       "</PolygonPatternSymbolizer>"},
      {"pattern declared first comes first",
       {{"polygon-pattern-file", Value("hatch.png"), ""}, {"polygon-fill", red, ""}},
       "<PolygonPatternSymbolizer file=\"/img/hatch.png\"></PolygonPatternSymbolizer>\n"
       "<PolygonSymbolizer fill=\"#ff0000\"></PolygonSymbolizer>"},
      {"fill declared first comes first",
       {{"polygon-fill", red, ""}, {"polygon-pattern-file", Value("hatch.png"), ""}},
       "<PolygonSymbolizer fill=\"#ff0000\"></PolygonSymbolizer>\n"
       "<PolygonPatternSymbolizer file=\"/img/hatch.png\"></PolygonPatternSymbolizer>"},
  });
}

// Each kind hangs on one property, point-file as a text or building-fill; without it the remaining
// attributes give no element.
TEST(PointAndBuildingSymbolizers, Cases) {
  // Colour parts are cut to whole numbers, not rounded: 0.5 times 255 is 127.5 and is written as
  // 127.
  check({
      {"point with every attribute",
       {{"point-file", Value("arrow.svg"), ""},
        {"point-ignore-placement", false, ""},
        {"point-transform", Value("rotate(90)"), ""},
        {"point-opacity", 0.5, ""},
        {"point-allow-overlap", true, ""}},
       "<PointSymbolizer allow-overlap=\"true\" file=\"/img/arrow.svg\" opacity=\"0.5\" "
       "transform=\"rotate(90)\" ignore-placement=\"false\"></PointSymbolizer>"},
      {"point file given as a number", {{"point-file", 3.0, ""}, {"point-opacity", 0.5, ""}}, ""},
      {"building with translucent fill",
       {{"building-fill", Rgba(1, 0.5, 0, 0.25), ""}, {"building-height", 15.0, ""}},
       "<BuildingSymbolizer fill=\"rgba(255, 127, 0, 0.25000)\" height=\"15\">"
       "</BuildingSymbolizer>"},
      {"building height without fill", {{"building-height", 15.0, ""}}, ""},
  });
}

// A file that is not found does not drop the symbolizer. Its name stays as declared, without the
// /img directory that a found file gets.
TEST(PointSymbolizer, MissingImageIsWrittenAndRecorded) {
  Result r = write({{"point-file", Value("gone.svg"), ""}}, {"gone.svg"});
  EXPECT_EQ(r.symbolizers, "<PointSymbolizer file=\"gone.svg\"></PointSymbolizer>");
  EXPECT_EQ(r.missing, std::vector<std::string>{"gone.svg"});
}

// A text symbolizer needs a size, a label that is not empty and a font. When one of them is
// lacking the whole element is dropped.
TEST(TextSymbolizer, Cases) {
  const Value face("DejaVu Sans Book");
  // A label given as a single text is written as it stands. In a list, fields stay bare, texts are
  // put in single quotes with inner quotes and backslashes escaped, and the parts are joined with
  // plus signs. Numbers are skipped, so a list holding only the number 1 leaves an empty label and
  // no element. XML escaping comes last, on top of the backslashes: the quote in Tom's gets its
  // backslash first and is then turned into a character reference.
  check({
      {"size, name and font",
       {{"text-size", 10.0, ""}, {"text-name", Value("[name]"), ""}, {"text-face-name", face, ""}},
       "<TextSymbolizer fontset-name=\"fontset-1\" size=\"10\">[name]</TextSymbolizer>"},
      {"concatenated label with quotes in the text part",
       {{"text-size", 10.0, ""},
        {"text-name", ValueList{Field{"[name]"}, Value(" - "), Field{"[ref]"}}, ""},
        {"text-face-name", face, ""}},
       "<TextSymbolizer fontset-name=\"fontset-1\" size=\"10\">"
       "[name] + &#39; - &#39; + [ref]</TextSymbolizer>"},
      {"quote, backslash and ampersand in a text part",
       {{"text-size", 10.0, ""},
        {"text-name", ValueList{Value("Tom's & Jerry\\"), Field{"[n]"}}, ""},
        {"text-face-name", face, ""}},
       "<TextSymbolizer fontset-name=\"fontset-1\" size=\"10\">"
       "&#39;Tom\\&#39;s &amp; Jerry\\\\&#39; + [n]</TextSymbolizer>"},
      {"a field and a number: the number is skipped",
       {{"text-size", 10.0, ""},
        {"text-name", ValueList{Field{"[name]"}, Value(5.0)}, ""},
        {"text-face-name", face, ""}},
       "<TextSymbolizer fontset-name=\"fontset-1\" size=\"10\">[name]</TextSymbolizer>"},
      {"size without name", {{"text-size", 10.0, ""}, {"text-face-name", face, ""}}, ""},
      {"name without size", {{"text-name", Value("[name]"), ""}, {"text-face-name", face, ""}}, ""},
      {"a label of skipped values only",
       {{"text-size", 10.0, ""},
        {"text-name", ValueList{Value(1.0)}, ""},
        {"text-face-name", face, ""}},
       ""},
      {"no font: Mapnik would refuse the document",
       {{"text-size", 10.0, ""}, {"text-name", Value("[name]"), ""}},
       ""},
      {"every attribute in record order",
       {{"text-face-name", face, ""},
        {"text-transform", Value("uppercase"), ""},
        {"text-clip", false, ""},
        {"text-min-distance", 5.0, ""},
        {"text-spacing", 100.0, ""},
        {"text-allow-overlap", true, ""},
        {"text-line-spacing", 2.0, ""},
        {"text-character-spacing", 0.5, ""},
        {"text-dy", -1.0, ""},
        {"text-dx", 1.0, ""},
        {"text-wrap-width", 40.0, ""},
        {"text-wrap-before", true, ""},
        {"text-wrap-character", Value(";"), ""},
        {"text-opacity", 0.8, ""},
        {"text-halo-radius", 1.5, ""},
        {"text-halo-fill", Rgba(1, 1, 1), ""},
        {"text-placement", Value("line"), ""},
        {"text-name", Value("[name]"), ""},
        {"text-fill", red, ""},
        {"text-size", 12.0, ""},
        {"text-avoid-edges", true, ""},
        {"text-min-padding", 3.0, ""}},
       "<TextSymbolizer allow-overlap=\"true\" character-spacing=\"0.5\" clip=\"false\" dx=\"1\" "
       "dy=\"-1\" fill=\"#ff0000\" fontset-name=\"fontset-1\" halo-fill=\"#ffffff\" "
       "halo-radius=\"1.5\" line-spacing=\"2\" minimum-distance=\"5\" opacity=\"0.8\" "
       "placement=\"line\" size=\"12\" spacing=\"100\" text-transform=\"uppercase\" "
       "wrap-before=\"true\" wrap-character=\";\" wrap-width=\"40\">[name]</TextSymbolizer>"},
  });
}

// The font set is made although the missing label drops the element, so the document can hold a
// set that no symbolizer uses.
TEST(TextSymbolizer, FontSetIsMadeEvenWhenTheLabelIsDropped) {
  Result r = write({{"text-size", 10.0, ""}, {"text-face-name", Value("DejaVu Sans Book"), ""}});
  EXPECT_EQ(r.symbolizers, "");
  EXPECT_EQ(r.fontSets, std::vector<std::string>{"fontset-1: DejaVu Sans Book"});
  // Without a size no font set is made either, even though a face is declared.
  Result none = write({{"text-name", Value("[n]"), ""}, {"text-face-name", Value("X"), ""}});
  EXPECT_TRUE(none.fontSets.empty());
}

// A shield needs an image file and a font. Name and size are optional, and without a name the
// element has no text content.
TEST(ShieldSymbolizer, Cases) {
  const Value face("DejaVu Sans Book");
  // One shield-opacity feeds both the image and the text opacity. The offsets need care: shield-dx
  // and shield-dy keep their names, while shield-text-dx and shield-text-dy are written as plain
  // dx and dy. In the long case the two faces form a single font set, and the label part holding
  // one quote is escaped inside its own quotes.
  check({
      {"file and font without name: no text",
       {{"shield-file", Value("s.svg"), ""}, {"shield-face-name", face, ""}},
       "<ShieldSymbolizer file=\"/img/s.svg\" fontset-name=\"fontset-1\"></ShieldSymbolizer>"},
      {"file without font: Mapnik would refuse the document",
       {{"shield-file", Value("s.svg"), ""}, {"shield-name", Value("[ref]"), ""}},
       ""},
      {"name without file",
       {{"shield-name", Value("[ref]"), ""}, {"shield-face-name", face, ""}},
       ""},
      {"opacity gives both opacities",
       {{"shield-file", Value("s.svg"), ""},
        {"shield-opacity", 0.5, ""},
        {"shield-face-name", face, ""}},
       "<ShieldSymbolizer file=\"/img/s.svg\" fontset-name=\"fontset-1\" opacity=\"0.5\" "
       "text-opacity=\"0.5\"></ShieldSymbolizer>"},
      {"image offsets under Mapnik's names, text offsets as dx and dy",
       {{"shield-file", Value("s.svg"), ""},
        {"shield-dx", 2.0, ""},
        {"shield-dy", 3.0, ""},
        {"shield-face-name", face, ""}},
       "<ShieldSymbolizer file=\"/img/s.svg\" fontset-name=\"fontset-1\" shield-dx=\"2\" "
       "shield-dy=\"3\"></ShieldSymbolizer>"},
      {"text offsets alone",
       {{"shield-file", Value("s.svg"), ""},
        {"shield-text-dx", 4.0, ""},
        {"shield-text-dy", -5.0, ""},
        {"shield-face-name", face, ""}},
       "<ShieldSymbolizer dx=\"4\" dy=\"-5\" file=\"/img/s.svg\" fontset-name=\"fontset-1\">"
       "</ShieldSymbolizer>"},
      {"every attribute in record order",
       {{"shield-face-name", ValueList{Value("DejaVu Sans Bold"), face}, ""},
        {"shield-min-padding", 6.0, ""},
        {"shield-min-distance", 20.0, ""},
        {"shield-spacing", 200.0, ""},
        {"shield-text-dy", 5.0, ""},
        {"shield-text-dx", 4.0, ""},
        {"shield-dy", 3.0, ""},
        {"shield-dx", 2.0, ""},
        {"shield-line-spacing", 1.0, ""},
        {"shield-wrap-width", 30.0, ""},
        {"shield-wrap-before", true, ""},
        {"shield-wrap-character", Value("_"), ""},
        {"shield-character-spacing", 1.0, ""},
        {"shield-halo-radius", 2.0, ""},
        {"shield-halo-fill", Rgba(1, 1, 0), ""},
        {"shield-avoid-edges", true, ""},
        {"shield-allow-overlap", false, ""},
        {"shield-clip", true, ""},
        {"shield-opacity", 0.5, ""},
        {"shield-placement", Value("line"), ""},
        {"shield-name", ValueList{Field{"[ref]"}, Value("'")}, ""},
        {"shield-fill", blue, ""},
        {"shield-size", 9.0, ""},
        {"shield-file", Value("s.svg"), ""},
        {"shield-transform", Value("uppercase"), ""}},
       "<ShieldSymbolizer allow-overlap=\"false\" avoid-edges=\"true\" character-spacing=\"1\" "
       "clip=\"true\" dx=\"4\" dy=\"5\" file=\"/img/s.svg\" fill=\"#0000ff\" "
       "fontset-name=\"fontset-1\" halo-fill=\"#ffff00\" halo-radius=\"2\" line-spacing=\"1\" "
       "minimum-distance=\"20\" minimum-padding=\"6\" opacity=\"0.5\" placement=\"line\" "
       "size=\"9\" spacing=\"200\" shield-dx=\"2\" shield-dy=\"3\" text-opacity=\"0.5\" "
       "wrap-before=\"true\" wrap-character=\"_\" wrap-width=\"30\">"
       "[ref] + &#39;\\&#39;&#39;</ShieldSymbolizer>"},
  });
}

// Lookups leave traces in the locator, so asking for the image before the font is checked would
// report a file that the document never mentions.
TEST(ShieldSymbolizer, ImageIsLookedUpOnlyForAShieldThatIsWritten) {
  Result dropped = write({{"shield-file", Value("s.svg"), ""}}, {"s.svg"});
  EXPECT_TRUE(dropped.calls.empty());
  EXPECT_TRUE(dropped.missing.empty());
  Result kept =
      write({{"shield-file", Value("s.svg"), ""}, {"shield-face-name", Value("F"), ""}}, {"s.svg"});
  EXPECT_EQ(kept.calls, std::vector<std::string>{"Image:s.svg"});
  EXPECT_EQ(kept.missing, std::vector<std::string>{"s.svg"});
}

// Markers have no single required property; even a lone line width gives an element. A marker-file
// that is a text selects the image form, otherwise the built-in form is written.
TEST(MarkersSymbolizer, Cases) {
  // The built-in form falls back to an ellipse when no type is given and can carry stroke and
  // overlap. The image form leaves those and the type out but keeps fill, size, opacity,
  // placement, spacing and transform. A marker-file of 1 is no text, so it ends as a plain
  // ellipse, not as a dropped element.
  check({
      {"only a fill: a built-in ellipse",
       {{"marker-fill", red, ""}},
       "<MarkersSymbolizer fill=\"#ff0000\" marker-type=\"ellipse\"></MarkersSymbolizer>"},
      {"built-in arrow with every attribute",
       {{"marker-allow-overlap", true, ""},
        {"marker-line-width", 1.0, ""},
        {"marker-line-color", blue, ""},
        {"marker-spacing", 50.0, ""},
        {"marker-transform", Value("scale(2)"), ""},
        {"marker-placement", Value("line"), ""},
        {"marker-opacity", 0.5, ""},
        {"marker-fill", red, ""},
        {"marker-height", 6.0, ""},
        {"marker-width", 8.0, ""},
        {"marker-type", Value("arrow"), ""}},
       "<MarkersSymbolizer allow-overlap=\"true\" fill=\"#ff0000\" height=\"6\" "
       "marker-type=\"arrow\" opacity=\"0.5\" placement=\"line\" spacing=\"50\" "
       "stroke=\"#0000ff\" stroke-width=\"1\" transform=\"scale(2)\" width=\"8\">"
       "</MarkersSymbolizer>"},
      {"line width alone on a built-in marker",
       {{"marker-line-width", 1.0, ""}},
       "<MarkersSymbolizer marker-type=\"ellipse\" stroke-width=\"1\"></MarkersSymbolizer>"},
      {"image marker ignores type, stroke and overlap",
       {{"marker-file", Value("pin.svg"), ""},
        {"marker-type", Value("arrow"), ""},
        {"marker-line-color", blue, ""},
        {"marker-line-width", 2.0, ""},
        {"marker-allow-overlap", true, ""},
        {"marker-width", 10.0, ""},
        {"marker-height", 12.0, ""},
        {"marker-opacity", 0.5, ""},
        {"marker-fill", red, ""},
        {"marker-placement", Value("point"), ""},
        {"marker-transform", Value("rotate(4)"), ""},
        {"marker-spacing", 9.0, ""}},
       "<MarkersSymbolizer file=\"/img/pin.svg\" fill=\"#ff0000\" height=\"12\" opacity=\"0.5\" "
       "placement=\"point\" spacing=\"9\" transform=\"rotate(4)\" width=\"10\">"
       "</MarkersSymbolizer>"},
      {"a marker file that is no text gives the built-in form",
       {{"marker-file", 1.0, ""}},
       "<MarkersSymbolizer marker-type=\"ellipse\"></MarkersSymbolizer>"},
  });
}

// A numeric opacity of 0 suppresses the raster whatever else is declared. The text 0 is no number,
// so it neither suppresses the element nor appears in it.
TEST(RasterSymbolizer, Cases) {
  // Colorizer stops become child elements, each on its own line. The list is all or nothing: a
  // stop at 1 followed by the plain number 2 gives no stops, yet the RasterSymbolizer is still
  // written, even without attributes.
  check({
      {"opacity 0 gives nothing",
       {{"raster-opacity", 0.0, ""}, {"raster-scaling", Value("x"), ""}},
       ""},
      {"opacity 0.5",
       {{"raster-opacity", 0.5, ""}},
       "<RasterSymbolizer opacity=\"0.5\"></RasterSymbolizer>"},
      {"scaling alone",
       {{"raster-scaling", Value("bilinear"), ""}},
       "<RasterSymbolizer scaling=\"bilinear\"></RasterSymbolizer>"},
      {"opacity as a text is no opacity",
       {{"raster-opacity", Value("0"), ""}, {"raster-epsilon", 0.5, ""}},
       "<RasterSymbolizer epsilon=\"0.5\"></RasterSymbolizer>"},
      {"stops after the attributes, one line each",
       {{"raster-colorizer-stops", ValueList{mss::Stop{0, red}, mss::Stop{100, blue}}, ""},
        {"raster-colorizer-default-color", Rgba(1, 0, 0, 0.5), ""}},
       "<RasterSymbolizer default-color=\"rgba(255, 0, 0, 0.50000)\">\n"
       "<stop value=\"0\" color=\"#ff0000\"></stop>\n"
       "<stop value=\"100\" color=\"#0000ff\"></stop>\n"
       "</RasterSymbolizer>"},
      {"negative stop value",
       {{"raster-colorizer-stops", ValueList{mss::Stop{-40, red}}, ""}},
       "<RasterSymbolizer>\n<stop value=\"-40\" color=\"#ff0000\"></stop>\n</RasterSymbolizer>"},
      {"a list that is not all stops gives no stops",
       {{"raster-colorizer-stops", ValueList{mss::Stop{1, red}, Value(2.0)}, ""}},
       "<RasterSymbolizer></RasterSymbolizer>"},
      {"every attribute in record order",
       {{"raster-colorizer-default-color", blue, ""},
        {"raster-colorizer-default-mode", Value("linear"), ""},
        {"raster-scaling", Value("bilinear"), ""},
        {"raster-comp-op", Value("multiply"), ""},
        {"raster-filter-factor", 2.0, ""},
        {"raster-mesh-size", 16.0, ""},
        {"raster-epsilon", 0.01, ""},
        {"raster-opacity", 0.9, ""}},
       "<RasterSymbolizer comp-op=\"multiply\" default-color=\"#0000ff\" default-mode=\"linear\" "
       "epsilon=\"0.01\" filter-factor=\"2\" mesh-size=\"16\" opacity=\"0.9\" "
       "scaling=\"bilinear\"></RasterSymbolizer>"},
  });
}

// Each pair of kind and instance takes the place of its first declaration. The line of instance a
// therefore comes before the default one; the empty instance has no precedence.
TEST(Symbolizers, OrderFollowsFirstDeclarationAcrossKindsAndInstances) {
  Result r = write({{"marker-fill", red, "m"},
                    {"polygon-fill", blue, ""},
                    {"line-width", 1.0, "a"},
                    {"line-width", 2.0, ""},
                    {"raster-opacity", 0.5, ""}});
  // The marker comes before the polygon although symbolizerPrefixes lists them the other way
  // round, so that table does not set the output order.
  EXPECT_EQ(r.symbolizers,
            "<MarkersSymbolizer fill=\"#ff0000\" marker-type=\"ellipse\"></MarkersSymbolizer>\n"
            "<PolygonSymbolizer fill=\"#0000ff\"></PolygonSymbolizer>\n"
            "<LineSymbolizer stroke-width=\"1\"></LineSymbolizer>\n"
            "<LineSymbolizer stroke-width=\"2\"></LineSymbolizer>\n"
            "<RasterSymbolizer opacity=\"0.5\"></RasterSymbolizer>");
}

// Images are looked up while the symbolizers are built, so the locator sees the files in the order
// in which the declarations name them.
TEST(Symbolizers, ImagesAreLookedUpInReadingOrder) {
  // The face name is needed because a shield without a font is dropped before its image is looked
  // up.
  Result r = write({{"point-file", Value("p.svg"), ""},
                    {"polygon-pattern-file", Value("pat.png"), ""},
                    {"marker-file", Value("m.svg"), ""},
                    {"shield-file", Value("s.svg"), ""},
                    {"shield-face-name", Value("F"), ""}});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"Image:p.svg", "Image:pat.png", "Image:m.svg",
                                               "Image:s.svg"}));
}

}  // namespace
}  // namespace quorbel::builder::mapnik
