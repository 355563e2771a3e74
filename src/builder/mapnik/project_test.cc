/*
 * Builds whole projects through the build driver into the Mapnik writer, in both dialects. One
 * small project is compared with stored golden documents and checked for its layers. The corpus
 * projects have no expected text, so their documents are only checked for their frame and their
 * number of layers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/mapnik/project_support.h"
#include "builder/mapnik/test_support.h"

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

}  // namespace
}  // namespace quorbel::builder::mapnik
