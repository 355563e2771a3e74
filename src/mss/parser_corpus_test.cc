// Every style sheet of the real-world projects, each in a decoder of its
// own. Most parse; the few that use constructs outside the language fail
// at the construct, with the message and position asserted here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mss/decoder.h"
#include "mss/expression.h"

namespace quorbel::mss {
namespace {

namespace fs = std::filesystem;

struct expectedFailure {
  std::string err;
  int line;
  int column;
};

// Relative path under the corpus -> the failure it must give.
const std::map<std::string, expectedFailure> kFailures = {
    // The regular-expression match [height=~'...'] : "=" is the operator,
    // and "~" no filter value.
    {"hot-hdm/base.mss", {"unexpected value in filter '~'", 197, 11}},
    // A boolean filter value, [bridge = true]: only null, texts and
    // numbers are filter values.
    {"osm-carto-v5.9.0/style/roads.mss", {"unexpected value in filter 'true'", 3558, 25}},
};

TEST(Corpus, EveryStyleSheet) {
  const fs::path root = QUORBEL_CORPUS;
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".mss") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  size_t failed = 0;
  for (const fs::path& f : files) {
    const std::string rel = f.lexically_relative(root).generic_string();
    Decoder d;
    const base::Status err = d.ParseFile(f.string());
    const auto want = kFailures.find(rel);
    if (want == kFailures.end()) {
      EXPECT_EQ(err ? err->text() : "", "") << rel;
      continue;
    }
    ++failed;
    ASSERT_TRUE(err.has_value()) << rel << " parses, but is listed as failing";
    EXPECT_EQ(err->kind(), base::ErrorKind::kParse) << rel;
    EXPECT_EQ(err->err(), want->second.err) << rel;
    EXPECT_EQ(err->line(), want->second.line) << rel;
    EXPECT_EQ(err->column(), want->second.column) << rel;
    EXPECT_EQ(err->filename(), f.string()) << rel;
  }
  // Every listed failure names a file that exists.
  EXPECT_EQ(failed, kFailures.size());
}

template <class F>
void walk(const block& b, const F& f) {
  if (b.properties) {
    for (const auto& [k, a] : b.properties->entries()) f(a);
  }
  for (const auto& c : b.blocks) walk(*c, f);
}

// The style sheets of one project share variables across files, so they
// go through one decoder, in file order, as a build does.
TEST(Corpus, OneDecoderPerProject) {
  const fs::path root = fs::path(QUORBEL_CORPUS) / "osm-carto-v2.45.1";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.path().extension() == ".mss") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 5u);
  Decoder d;
  int last = -1;
  for (const fs::path& f : files) {
    const auto err = d.ParseFile(f.string());
    ASSERT_FALSE(err.has_value()) << err->text();
    // Declaration numbers grow across the files.
    int fileMax = -1;
    auto take = [&](const attr& a) { fileMax = std::max(fileMax, a.pos.index); };
    walk(d.MSS().root(), take);
    walk(d.MSS().base(), take);
    for (const auto& [k, a] : d.vars().entries()) {
      fileMax = std::max(fileMax, a.value.expr()->pos.index);
    }
    EXPECT_GT(fileMax, last) << f;  // every file here declares something
    last = fileMax;
  }
  EXPECT_GT(last, 1000);
  EXPECT_FALSE(d.vars().isEmpty());
  EXPECT_FALSE(d.MSS().Map().isEmpty());
}

}  // namespace
}  // namespace quorbel::mss
