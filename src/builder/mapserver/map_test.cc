/*
 * Checks the mapfile text a Map produces and how that text reaches the disk. Most tests build a
 * Map on a FakeLocator, add layers, colours or symbols, and compare String() with exact text or
 * look for fragments in it. The symbols and fonts a Map gathers on the way show up in the
 * rendering, so everything is added before String(), Write or WriteFiles is called. The file tests
 * then look at the mapfile, the fonts list beside it and the number of directory entries, which
 * shows that no temporary file stays behind, even after a failure.
 */
#include "builder/mapserver/map.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/mapserver/test_support.h"

namespace quorbel::builder::mapserver {
namespace {

namespace fs = std::filesystem;
using testing::Decl;
using testing::FakeLocator;
using testing::MakeRule;
using testing::ReadFile;
using testing::TempDir;

// The exact opening of a map with nothing set. It stops before the empty line and the final END,
// so tests can append symbol blocks first. The background colour test edits a copy by searching
// for the IMAGETYPE and FORMATOPTION lines, so those have to keep their wording here.
const char kDefaultHead[] =
    "MAP\n"
    "  NAME \"map\"\n"
    "  IMAGETYPE png\n"
    "  SIZE 1600 800\n"
    "  UNITS meters\n"
    "  DEFRESOLUTION 72\n"
    "  EXTENT -20037508.34 -20037508.34 20037508.34 20037508.34\n"
    "  CONFIG \"MS_ERRORFILE\" \"stderr\"\n"
    "  OUTPUTFORMAT\n"
    "    NAME \"png\"\n"
    "    DRIVER AGG/PNG\n"
    "    MIMETYPE \"image/png\"\n"
    "    IMAGEMODE RGBA\n"
    "    EXTENSION \"png\"\n"
    "    FORMATOPTION \"GAMMA=0.75\"\n"
    "  END\n"
    "  WEB\n"
    "    METADATA\n"
    "      OWS_ENABLE_REQUEST \"*\"\n"
    "      WMS_SRS \"EPSG:900913 EPSG:4326 EPSG:3857 EPSG:25833\"\n"
    "      WMS_EXTENT \"-20037508.34 -20037508.34 20037508.34 20037508.34\"\n"
    "      WMS_ONLINERESOURCE \"http://localhost/\"\n"
    "      LABELCACHE_MAP_EDGE_BUFFER \"-10\"\n"
    "      WMS_TITLE \"osm\"\n"
    "    END\n"
    "  END\n"
    "  PROJECTION\n"
    "    'init=epsg:3857'\n"
    "  END\n";

// Callers give their rules the same layer name as this ID.
mml::Layer lineLayer(const std::string& id) {
  mml::Layer l;
  l.ID = id;
  l.Type = mml::GeometryType::LineString;
  l.Active = true;
  return l;
}

TEST(MapTest, DefaultMapBlock) {
  Map m(std::make_shared<FakeLocator>());
  // No layers: the empty Layers block leaves one empty line.
  EXPECT_EQ(m.String(), std::string(kDefaultHead) + "\nEND");
  // Rendering works on a copy.
  EXPECT_EQ(m.String(), std::string(kDefaultHead) + "\nEND");
}

TEST(MapTest, BackgroundColorGivesImagecolor) {
  Map m(std::make_shared<FakeLocator>());
  m.SetBackgroundColor({1, 1, 1, 1});
  // The map's image type is a second PNG format that is not transparent,
  // so map2img keeps the colour; WMS requests for image/png still get the
  // first.
  std::string head = kDefaultHead;
  // 13 is the length of "IMAGETYPE png", so only that phrase is exchanged and the line end stays.
  head.replace(head.find("IMAGETYPE png"), 13, "IMAGETYPE \"png-opaque\"");
  const std::string first = "    FORMATOPTION \"GAMMA=0.75\"\n  END\n";
  // The second format goes directly after the END of the first; adding first.size() moves the
  // position past the matched text.
  head.insert(head.find(first) + first.size(),
              "  OUTPUTFORMAT\n"
              "    NAME \"png-opaque\"\n"
              "    DRIVER AGG/PNG\n"
              "    MIMETYPE \"image/png\"\n"
              "    IMAGEMODE RGBA\n"
              "    EXTENSION \"png\"\n"
              "    FORMATOPTION \"GAMMA=0.75\"\n"
              "    TRANSPARENT OFF\n"
              "  END\n");
  // A fully opaque colour is written with six digits, and the line follows the whole head, before
  // the empty line that stands for the missing layers.
  EXPECT_EQ(m.String(), head + "  IMAGECOLOR \"#ffffff\"\n\nEND");

  Map half(std::make_shared<FakeLocator>());
  half.SetBackgroundColor({0, 0, 0, 0.5});
  // Half of 255 is 127.5 and 7f is 127: the alpha is cut down, not rounded up.
  EXPECT_NE(half.String().find("\n  IMAGECOLOR \"#0000007f\"\n"), std::string::npos);
}

// Without a MAP block, layers and symbols become top-level blocks with no indentation, and
// whatever belongs to the block itself, such as the colour set here, disappears.
TEST(MapTest, NoMapBlockMode) {
  Map m(std::make_shared<FakeLocator>());
  m.SetNoMapBlock(true);
  m.SetBackgroundColor({1, 0, 0, 1});
  // The second rule has both a type and a file. The file wins, so it asks for the image symbol;
  // only the third rule asks for the built-in arrow.
  m.AddLayer(lineLayer("roads"),
             {MakeRule("roads", {{"line-width", 1.0}}),
              MakeRule("roads", {{"marker-type", "arrow"}, {"marker-file", "shop.svg"}}),
              MakeRule("roads", {{"marker-type", "arrow"}})});
  std::string text = m.String();
  // rfind with position 0 can match only at the very start, which makes this a "starts with"
  // check.
  EXPECT_EQ(text.rfind("LAYER\n  NAME \"roads\"\n", 0), 0u) << text;
  EXPECT_EQ(text.find("IMAGECOLOR"), std::string::npos);
  EXPECT_EQ(text.find("OUTPUTFORMAT"), std::string::npos);
  EXPECT_EQ(text.find("FONTSET"), std::string::npos);
  // The built-in arrow belongs to the dropped MAP block; the image stays.
  EXPECT_EQ(text.find("NAME \"arrow\""), std::string::npos);
  const std::string tail =
      "END\nSYMBOL\n  NAME \"shop-svg\"\n  IMAGE \"/img/shop.svg\"\n  TYPE svg\nEND";
  // The sizes are unsigned, so the subtraction below would wrap around if the text were shorter
  // than the tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(m.String(), text);
}

TEST(MapTest, BuiltinSymbolsOnceInOrderOfFirstUse) {
  Map m(std::make_shared<FakeLocator>());
  // Two names asked for twice each, with the ellipse first: the output must hold one block per
  // name and keep the ellipse ahead of the arrow, which is not alphabetical order.
  for (const char* name : {"ellipse", "arrow", "ellipse", "arrow"}) m.addBuiltinSymbol(name);
  std::string text = m.String();
  // The tabs, the trailing blanks and the empty line after POINTS are part of the expected text,
  // because the comparison is exact.
  const std::string ellipse =
      "  SYMBOL\n    TYPE ellipse\n    NAME \"ellipse\"\n    FILLED true\n    POINTS\n\n"
      "      \t\t\t10 10\n      \t\t\t\n    END\n  END\n";
  const std::string arrow =
      "  SYMBOL\n    TYPE vector\n    NAME \"arrow\"\n    FILLED true\n    POINTS\n\n"
      "      \t\t\t0 5\n      \t\t\t20 5\n      \t\t\t19 0\n      \t\t\t28 6\n"
      "      \t\t\t19 12\n      \t\t\t20 7\n      \t\t\t0 7\n      \t\t\t\n    END\n  END\n";
  EXPECT_EQ(text, std::string(kDefaultHead) + ellipse + arrow + "\nEND");
}

TEST(MapTest, FontNames) {
  // Spaces are dropped from each name, and the names are joined with commas inside a single pair
  // of quotes.
  EXPECT_EQ(fontNamesText({"DejaVu Sans Book", "Unifont Medium"}),
            "\"DejaVuSansBook,UnifontMedium\"");
  // Letters, digits and hyphens stay; underscores, brackets and spaces go.
  EXPECT_EQ(fontNamesText({"Noto Sans CJK-JP_Bold (x)"}), "\"NotoSansCJK-JPBoldx\"");
  // A quote or semicolon in a face name is dropped, so the name cannot end the mapfile string
  // early. The letter outside ASCII vanishes whole, without a replacement.
  EXPECT_EQ(fontNamesText({"Fïra Sans\"; END"}), "\"FraSansEND\"");
  // No names still give a quoted empty string, not empty text.
  EXPECT_EQ(fontNamesText({}), "\"\"");
}

TEST(MapTest, SymbolNames) {
  struct Case {
    std::string file, want;
  };
  // Characters other than ASCII letters and digits turn into hyphens. The double hyphen in
  // "caf--png" is one for the accented letter, although it takes two bytes, and one for the point.
  const Case cases[] = {
      {"symbols/shop.svg", "\"symbols-shop-svg\""},
      {"a b_c.png", "\"a-b-c-png\""},
      {"caf\xc3\xa9.png", "\"caf--png\""},  // one hyphen per character
      {"bad\xff.png", "\"bad--png\""},      // one per invalid byte
      {"x\"y.png", "\"x-y-png\""},
  };
  for (const Case& c : cases) {
    // A new Map for each case keeps names used earlier from adding a number to a later one.
    Map m(std::make_shared<FakeLocator>());
    EXPECT_EQ(m.symbolName(c.file), c.want) << c.file;
  }
  Map m(std::make_shared<FakeLocator>());
  // An empty file name gives no symbol name, and the rendering below shows that no SYMBOL block
  // was recorded for it either.
  EXPECT_FALSE(m.symbolName(""));
  EXPECT_EQ(m.String(), std::string(kDefaultHead) + "\nEND");
}

TEST(MapTest, ImageSymbolBlocks) {
  Map m(std::make_shared<FakeLocator>());
  // The name comes from the path as the style wrote it, while IMAGE holds the located path, here
  // under /img.
  EXPECT_EQ(*m.symbolName("img/b.SVG"), "\"img-b-SVG\"");
  EXPECT_EQ(*m.symbolName("img/a.svg"), "\"img-a-svg\"");
  EXPECT_EQ(*m.symbolName("img/a.svg"), "\"img-a-svg\"");
  // The same located file under another spelling keeps its first name, so
  // every style refers to a symbol that exists.
  EXPECT_EQ(*m.symbolName("/img/img/a.svg"), "\"img-a-svg\"");
  // Two files whose names sanitise alike get distinct names.
  EXPECT_EQ(*m.symbolName("img-a.svg"), "\"img-a-svg-2\"");
  std::string text = m.String();
  // The blocks are ordered by symbol name, not by first use: b.SVG was asked for first but comes
  // last. The extension is compared with its case, so .svg gives TYPE svg and .SVG gives TYPE
  // pixmap.
  EXPECT_NE(text.find("  SYMBOL\n    NAME \"img-a-svg\"\n    IMAGE \"/img/img/a.svg\"\n"
                      "    TYPE svg\n  END\n"
                      "  SYMBOL\n    NAME \"img-a-svg-2\"\n    IMAGE \"/img/img-a.svg\"\n"
                      "    TYPE svg\n  END\n"
                      "  SYMBOL\n    NAME \"img-b-SVG\"\n    IMAGE \"/img/img/b.SVG\"\n"
                      "    TYPE pixmap\n  END\nEND"),
            std::string::npos)
      << text;
}

TEST(MapTest, ImagePathIsEscaped) {
  auto loc = std::make_shared<FakeLocator>();
  // The quotes in the directory name have to come out as \" inside the quoted IMAGE value, or the
  // string would end in the middle of the path.
  loc->imageDir = "/odd \"dir\"";
  Map m(loc);
  m.symbolName("a.png");
  EXPECT_NE(m.String().find("IMAGE \"/odd \\\"dir\\\"/a.png\""), std::string::npos);
}

TEST(MapTest, WriteHasNoFontsList) {
  auto loc = std::make_shared<FakeLocator>();
  Map m(loc);
  m.AddLayer(lineLayer("roads"),
             {MakeRule("roads", {{"text-size", 10.0}, {"text-face-name", "DejaVu Sans Book"}})});
  std::ostringstream out;
  // The result is an optional error, so false means success.
  EXPECT_FALSE(m.Write(out));
  EXPECT_EQ(out.str(), m.String());
  EXPECT_EQ(out.str().find("FONTSET"), std::string::npos);
  // A bare stream has no path beside which a fonts list could be put, so looking the fonts up
  // would serve nothing.
  EXPECT_TRUE(loc->fonts.empty()) << "Write must not locate fonts";
}

TEST(MapTest, WriteReportsStreamError) {
  Map m(std::make_shared<FakeLocator>());
  std::ostringstream out;
  // With badbit set beforehand every insertion fails, so Write has to notice the state of the
  // stream.
  out.setstate(std::ios::badbit);
  EXPECT_TRUE(m.Write(out));
}

TEST(MapTest, WriteFilesWithoutFonts) {
  TempDir dir;
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(lineLayer("roads"), {MakeRule("roads", {{"line-width", 1.0}})});
  fs::path map = dir.path() / "style.map";
  ASSERT_FALSE(m.WriteFiles(map.string()));
  // The list takes the mapfile's name plus "-fonts.lst". No rule here has a face name, so there
  // must be neither a list nor a FONTSET line.
  EXPECT_FALSE(fs::exists(dir.path() / "style.map-fonts.lst"));
  std::string text = ReadFile(map);
  EXPECT_EQ(text, m.String());
  EXPECT_EQ(text.find("FONTSET"), std::string::npos);
  // Nothing but the mapfile is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MapTest, WriteFilesWritesFontsList) {
  TempDir dir;
  auto loc = std::make_shared<FakeLocator>();
  Map m(loc);
  // Four mentions of three different faces: one face comes back in a second rule, and two faces
  // differ only in a space and an underscore.
  m.AddLayer(lineLayer("roads"),
             {MakeRule("roads", {{"text-size", 10.0}, {"text-face-name", "Unifont Medium"}}),
              MakeRule("roads",
                       {{"text-size", 12.0},
                        {"text-face-name", testing::List({"DejaVu Sans Book", "Unifont Medium"})}}),
              // Shortens to the same short name as "DejaVu Sans Book".
              MakeRule("roads", {{"text-size", 8.0}, {"text-face-name", "DejaVu Sans_Book"}})});
  fs::path map = dir.path() / "style.map";
  ASSERT_FALSE(m.WriteFiles(map.string()));
  std::string list = ReadFile(dir.path() / "style.map-fonts.lst");
  // One line per face, short name first, in sorted order. The two faces that shorten to
  // DejaVuSansBook both keep a line because their files differ, while Unifont Medium, used twice,
  // is listed once.
  EXPECT_EQ(list,
            "DejaVuSansBook /fonts/DejaVuSansBook.ttf\n"
            "DejaVuSansBook /fonts/DejaVuSans_Book.ttf\n"
            "UnifontMedium /fonts/UnifontMedium.ttf\n");
  EXPECT_EQ(loc->fonts.size(), 3u);
  std::string text = ReadFile(map);
  // FONTSET follows the defaults and precedes the layers.
  EXPECT_NE(text.find("  END\n  FONTSET 'style.map-fonts.lst'\n  LAYER\n"), std::string::npos)
      << text;
  // A label keeps the order in which its own list names the faces.
  EXPECT_NE(text.find("FONT \"DejaVuSansBook,UnifontMedium\""), std::string::npos);
}

// Face lists are read once per list within a layer and recorded once per
// run; labels that alternate between lists, repeat them in later layers or
// name a list that is not all texts still get exactly their own fonts.
TEST(MapTest, SharedFaceListsGiveEachLabelItsOwnFonts) {
  TempDir dir;
  Map m(std::make_shared<FakeLocator>());
  const mss::Value a = testing::List({"A One", "A Two"});
  const mss::Value b = testing::List({"B One"});
  // A number among the texts makes this no face list at all, so labels that use it get no FONT.
  const mss::Value notFaces = testing::List({"C One", 3.0});
  auto label = [](const char* layer, const mss::Value& faces) {
    return MakeRule(layer, {{"text-size", 10.0}, {"text-face-name", faces}});
  };
  // The lists alternate, so a result wrongly kept from the previous label would show up as a wrong
  // FONT line.
  m.AddLayer(lineLayer("one"), {label("one", a), label("one", b), label("one", notFaces),
                                label("one", a), label("one", notFaces)});
  m.AddLayer(lineLayer("two"),
             {label("two", testing::List({"D One"})), label("two", a), label("two", "B One")});
  fs::path map = dir.path() / "style.map";
  ASSERT_FALSE(m.WriteFiles(map.string()));
  // There is no line for "C One": a list that is refused records none of its members, not even the
  // valid text.
  EXPECT_EQ(ReadFile(dir.path() / "style.map-fonts.lst"),
            "AOne /fonts/AOne.ttf\n"
            "ATwo /fonts/ATwo.ttf\n"
            "BOne /fonts/BOne.ttf\n"
            "DOne /fonts/DOne.ttf\n");
  std::vector<std::string> fonts;
  const std::string text = ReadFile(map);
  // Collects the FONT lines in file order. The quote in the search text keeps FONTSET out, since a
  // different character follows FONT there.
  for (size_t at = text.find("FONT \""); at != std::string::npos;
       at = text.find("FONT \"", at + 1)) {
    fonts.push_back(text.substr(at, text.find('\n', at) - at));
  }
  // Eight labels give six lines, because the two with the mixed list write none.
  EXPECT_EQ(fonts,
            (std::vector<std::string>{"FONT \"AOne,ATwo\"", "FONT \"BOne\"", "FONT \"AOne,ATwo\"",
                                      "FONT \"DOne\"", "FONT \"AOne,ATwo\"", "FONT \"BOne\""}));
}

TEST(MapTest, FontsListFailureLeavesMapfileWhole) {
  TempDir dir;
  fs::path map = dir.path() / "style.map";
  { std::ofstream(map) << "old"; }
  // A directory where the fonts list belongs makes its rename fail.
  fs::create_directory(dir.path() / "style.map-fonts.lst");
  Map m(std::make_shared<FakeLocator>());
  m.AddLayer(lineLayer("roads"),
             {MakeRule("roads", {{"text-size", 10.0}, {"text-face-name", "DejaVu Sans Book"}})});
  auto err = m.WriteFiles(map.string());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
  // The mapfile may be replaced only once the list is in place; otherwise it would name a fonts
  // list that could not be written.
  EXPECT_EQ(ReadFile(map), "old");
  // The two entries are the old mapfile and the directory in the way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(MapTest, FailedWriteLeavesOldFileWhole) {
  TempDir dir;
  fs::path map = dir.path() / "style.map";
  { std::ofstream(map) << "old mapfile"; }
  Map m(std::make_shared<FakeLocator>());
  // The text must be longer than the limit of 512 bytes set below, or the write would succeed.
  for (int i = 0; i < 20; ++i) {
    m.AddLayer(lineLayer("layer" + std::to_string(i)),
               {MakeRule("layer" + std::to_string(i), {{"line-width", 1.0}})});
  }
  // A file size limit makes the write fail part-way.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 512;
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
  // WriteFiles can return.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto err = m.WriteFiles(map.string());
  // Limit and handler belong to the whole process and are put back before the assertions, since a
  // failing ASSERT leaves the function at once.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(err);
  EXPECT_EQ(ReadFile(map), "old mapfile");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MapTest, WriteFilesKeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  fs::path map = dir.path() / "style.map";
  { std::ofstream(map) << "old mapfile that is longer than nothing"; }
  // Mode 0640 differs from both the 0600 of a temporary file and the 0644 a new file gets under
  // the usual mask, so neither can pass for it.
  fs::permissions(map, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Map m(std::make_shared<FakeLocator>());
  ASSERT_FALSE(m.WriteFiles(map.string()));
  EXPECT_EQ(ReadFile(map), m.String());
  EXPECT_EQ(fs::status(map).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file gets the mode any new file gets, not the owner-only mode of
  // a temporary file.
  mode_t mask = umask(022);
  fs::path fresh = dir.path() / "fresh.map";
  ASSERT_FALSE(m.WriteFiles(fresh.string()));
  umask(mask);
  // A new file asks for 0666; the mask 022 takes the write bits of group and others away, which
  // leaves 0644.
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
}

TEST(MapTest, WriteFilesThroughSymbolicLink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  { std::ofstream(dir.path() / "real" / "style.map") << "old"; }
  // The target is relative and so is resolved from the directory that holds the link.
  fs::create_symlink("real/style.map", dir.path() / "link.map");
  Map m(std::make_shared<FakeLocator>());
  ASSERT_FALSE(m.WriteFiles((dir.path() / "link.map").string()));
  // Renaming a new file onto the link's own path would replace the link and leave the real file
  // old, so the link has to be followed first.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.map"));
  EXPECT_EQ(ReadFile(dir.path() / "real" / "style.map"), m.String());
  // The link and "real" are the only entries here, and the mapfile is the only one in "real": no
  // temporary file stays in either directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()),
            1);
}

TEST(MapTest, WriteFilesIntoMissingDirectoryFails) {
  Map m(std::make_shared<FakeLocator>());
  // The parent directory is not created; its absence comes back as an operating system error.
  auto err = m.WriteFiles("/nonexistent-dir-qb/style.map");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind(), base::ErrorKind::kOS);
}

TEST(MakerTest, Contract) {
  EXPECT_EQ(Maker.Type(), "mapserver");
  EXPECT_EQ(Maker.FileSuffix(), ".map");
  auto w = Maker.New(std::make_shared<FakeLocator>());
  ASSERT_NE(w, nullptr);
  // New returns a general writer. The casts check that it is a Map and also takes map options; w
  // keeps ownership, so m is valid only as long as w.
  auto* m = dynamic_cast<Map*>(w.get());
  ASSERT_NE(m, nullptr);
  EXPECT_NE(dynamic_cast<builder::MapOptionsSetter*>(w.get()), nullptr);
  EXPECT_EQ(m->String(), std::string(kDefaultHead) + "\nEND");
}

}  // namespace
}  // namespace quorbel::builder::mapserver
