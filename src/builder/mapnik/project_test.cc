#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "builder/mapnik/project_support.h"
#include "builder/mapnik/test_support.h"
#include "mml/mml.h"
#include "mss/decoder.h"

namespace quorbel::builder::mapnik {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Set QUORBEL_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(Project, BuildsIntoTheGoldenDocumentInBothDialects) {
  fs::path project = fs::path(QUORBEL_TESTDATA) / "project";
  for (bool mapnik2 : {false, true}) {
    BuiltProject p = BuildProject(project / "project.mml", project, mapnik2);
    ASSERT_EQ(p.err, std::nullopt) << p.err->text();
    // The message after the check is evaluated only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(p.missing.empty()) << p.missing.front();
    fs::path golden = fs::path(QUORBEL_TESTDATA) / "golden" /
                      (mapnik2 ? "project.mapnik2.xml" : "project.mapnik3.xml");
    if (std::getenv("QUORBEL_UPDATE_GOLDEN")) {
      std::ofstream(golden, std::ios::binary) << p.map->String();
      continue;
    }
    EXPECT_EQ(p.map->String(), ReadFile(golden)) << golden;
  }
}

TEST(Project, UnstyledLayersGetNoLayerElement) {
  fs::path project = fs::path(QUORBEL_TESTDATA) / "project";
  BuiltProject p = BuildProject(project / "project.mml", project, false);
  ASSERT_EQ(p.err, std::nullopt);
  std::vector<std::string> layers;
  for (const Layer& l : p.map->XML().Layers) layers.push_back(l.Name);
  // AddLayer writes an element even for a layer without rules, so an unstyled layer has to be
  // dropped before it reaches the writer.
  EXPECT_EQ(layers, (std::vector<std::string>{"features", "roads"}));
  EXPECT_EQ(p.map->XML().BgColor, "#ffffff");
}

// Every project of the corpus that the build driver can build converts into
// a document. Projects that fail before any layer reaches a writer (style
// sheets outside the language) are listed, not failed: they say nothing of
// this writer.
TEST(Project, CorpusProjectsConvert) {
  fs::path corpus = QUORBEL_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> projects = builder::testing::ProjectFiles(corpus);
  fs::path out = fs::temp_directory_path();
  int converted = 0;
  for (const fs::path& mml : projects) {
    std::string name = fs::relative(mml, corpus).string();
    for (bool mapnik2 : {false, true}) {
      BuiltProject p = BuildProject(mml, out, mapnik2);
      if (p.err) {
        // Reported in one dialect only, so that a project is listed once; the count below does the
        // same.
        if (!mapnik2) std::cout << "not built: " << name << ": " << p.err->text() << "\n";
        continue;
      }
      std::ostringstream text;
      ASSERT_EQ(p.map->Write(text), std::nullopt) << name;
      const std::string doc = text.str();
      // A starts-with test. The tag is left open because a background colour may follow.
      EXPECT_EQ(doc.rfind("<Map srs=\"+init=epsg:3857\"", 0), 0u) << name;
      EXPECT_TRUE(doc.ends_with("\n</Map>")) << name;
      size_t layers = 0;
      // The newline and indentation tie the match to the start of a layer element.
      for (size_t at = doc.find("\n  <Layer "); at != std::string::npos;
           at = doc.find("\n  <Layer ", at + 1)) {
        ++layers;
      }
      EXPECT_EQ(layers, p.map->XML().Layers.size()) << name;
      EXPECT_GT(layers, 0u) << name;
      if (!mapnik2) ++converted;
    }
  }
  std::cout << converted << " of " << projects.size() << " corpus projects converted\n";
  // Without this, a corpus in which nothing builds would pass.
  EXPECT_GT(converted, 0);
}

// The build driver cascades and prepares layers on several threads; the
// document, its font-set numbers and the missing images must be those of
// handing the layers over one at a time.
TEST(Project, ManyLayersBuildAsHandedOverOneAtATime) {
  fs::path dir = fs::temp_directory_path() / ("quorbel-many-layers-" + std::to_string(getpid()));
  fs::create_directories(dir / "img");
  std::ofstream(dir / "img" / "m0.svg") << "<svg/>";
  std::string layers, style;
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    const std::string id = "l" + std::to_string(i);
    if (i > 0) layers += ",";
    layers += R"({"id": ")" + id + R"(", "geometry": "linestring")" +
              (i % 4 == 0 ? ""
                          : R"(, "Datasource": {"type": "shape", "file": "d)" +
                                std::to_string(i % 5) + R"(.shp"})") +
              "}";
    // Rules that overlap, so that layers take different times; fonts and
    // images shared between layers; a text without a label, whose font set
    // is numbered all the same.
    style += "#" + id + " { line-width: " + std::to_string(i % 7 + 1) + "; line-color: #123456;\n";
    for (int k = 0; k < i % 9; ++k) {
      style += "  [zoom >= " + std::to_string(k + 3) + "][kind != 'k" + std::to_string(k) +
               "'] { line-width: " + std::to_string(k) + "; }\n";
    }
    style += "  [zoom >= 12] { text-name: [name]; text-size: 10; text-face-name: 'A', 'F" +
             std::to_string(i % 5) + "'; }\n";
    style += "  [kind = 'x'] { text-size: 9; text-face-name: 'G" + std::to_string(i % 3) + "'; }\n";
    style += "  ::m { marker-file: url(img/m" + std::to_string(i % 7) + ".svg); }\n";
    style += "  ::s { shield-file: url(img/s" + std::to_string(i % 4) +
             ".svg); shield-name: [ref]; shield-face-name: 'F" + std::to_string(i % 6) +
             "'; }\n}\n";
  }
  std::ofstream(dir / "p.mml") << R"({"Stylesheet": ["s.mss"], "Layer": [)" << layers << "]}";
  std::ofstream(dir / "s.mss") << style;

  BuiltProject built = BuildProject(dir / "p.mml", dir, false);
  ASSERT_EQ(built.err, std::nullopt) << built.err->text();

  // The same, one layer at a time.
  config::Quorbel conf;
  std::shared_ptr<config::Locator> locator = conf.Locator();
  locator->SetBaseDir(dir.string());
  locator->SetOutDir(dir.string());
  locator->UseRelPaths(true);
  auto one = Map::New(locator);
  mss::Decoder decoder;
  ASSERT_FALSE(decoder.ParseFile((dir / "s.mss").string()));
  ASSERT_FALSE(decoder.Evaluate());
  std::istringstream project(*base::ReadFile((dir / "p.mml").string()));
  auto mml = mml::Parse(project);
  ASSERT_TRUE(mml);
  for (mml::Layer& l : mml->Layers) {
    std::vector<mss::Rule> rules = decoder.MSS().LayerRules(l.ID, l.Classes);
    if (!rules.empty()) one->AddLayer(std::move(l), std::move(rules));
  }

  EXPECT_EQ(built.map->String(), one->String());
  EXPECT_EQ(built.missing, locator->MissingFiles());
  EXPECT_EQ(built.map->XML().Layers.size(), static_cast<size_t>(n));
  EXPECT_GT(built.map->XML().FontSets.size(), 5u);
  EXPECT_FALSE(built.missing.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbel::builder::mapnik
