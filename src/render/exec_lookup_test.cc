#include "render/exec_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "render/test_support.h"

namespace quorbel::render {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

constexpr char kNotFound[] = "exec: \"prog\": executable file not found in $PATH";

// Directories: exe holds an executable "prog", plain a "prog" without any
// execute bit, dir a directory "prog" (searchable, so mode 0755 too).
class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(tmp_ / "exe/prog", "#!/bin/true\n", 0755);
    writeFile(tmp_ / "plain/prog", "#!/bin/true\n", 0644);
    std::filesystem::create_directories(tmp_ / "dir/prog");
  }
  // "$X" in dirs stands for the temporary directory.
  std::string expand(std::string s) const {
    for (size_t i; (i = s.find("$X")) != std::string::npos;) s.replace(i, 2, tmp_.path());
    return s;
  }
  TempDir tmp_;
};

TEST_F(LookPathTest, SearchesAbsoluteDirectoriesInOrder) {
  struct Case {
    const char* dirs;
    const char* file;
    const char* want;  // "" for the not-found error
  };
  const Case cases[] = {
      {"$X/exe", "prog", "$X/exe/prog"},
      {"$X/plain:$X/exe", "prog", "$X/exe/prog"},  // no execute bit: not a program
      {"$X/dir:$X/exe", "prog", "$X/exe/prog"},    // a directory is no program
      {"/nonexistent:$X/exe", "prog", "$X/exe/prog"},
      {"$X/exe/", "prog", "$X/exe/prog"},  // the result is a clean path
      {"$X//exe", "prog", "$X/exe/prog"},
      {"", "prog", ""},
      {"$X/plain:$X/dir", "prog", ""},
      {"$X/exe", "", "exec: \"\": executable file not found in $PATH"},
      {"$X/exe", "other", "exec: \"other\": executable file not found in $PATH"},
      // A name with a separator is checked where it points, not searched.
      {"$X/exe", "$X/exe/prog", "$X/exe/prog"},
      {"$X/exe", "$X/plain/prog", "exec: \"$X/plain/prog\": not an executable file"},
  };
  for (const auto& c : cases) {
    auto got = lookPathIn(expand(c.file), expand(c.dirs));
    std::string want = *c.want ? expand(c.want) : kNotFound;
    std::string text = got ? *got : got.error().text();
    EXPECT_EQ(text, want) << "dirs " << c.dirs << " file " << c.file;
    EXPECT_EQ(got.ok(), want.rfind("exec:", 0) != 0) << "dirs " << c.dirs;
  }
}

TEST_F(LookPathTest, RelativeEntriesAreNeverSearched) {
  // The working directory holds a program of the name: ".", an empty entry
  // and a relative directory must not reach it.
  ScopedCwd cwd(tmp_.path());
  for (const char* dirs : {".", "", ":", "exe", "./exe", "::.:exe:"}) {
    auto got = lookPathIn("prog", dirs);
    ASSERT_FALSE(got.ok()) << "dirs \"" << dirs << "\""
                           << " found " << *got;
    EXPECT_EQ(got.error().text(), kNotFound);
  }
  auto got = lookPathIn("prog", ".:" + tmp_ / "exe");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, tmp_ / "exe/prog");
}

TEST_F(LookPathTest, LookPathReadsThePathVariable) {
  {
    ScopedEnv path("PATH", tmp_ / "plain" + ":" + tmp_ / "exe");
    auto got = LookPath("prog");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, tmp_ / "exe/prog");
  }
  ScopedEnv path("PATH", std::nullopt);
  auto got = LookPath("prog");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), kNotFound);
}

}  // namespace
}  // namespace quorbel::render
