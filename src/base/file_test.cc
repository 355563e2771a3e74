#include "base/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorbel::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorbel-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
};

TEST_F(FileTest, ReadFileGivesEveryByte) {
  // Longer than one read, with NUL bytes and no final newline.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i % 251);
  const std::string cases[] = {"", "one line\n", std::string("a\0b", 3), big};
  int n = 0;
  for (const std::string& text : cases) {
    std::string path = put("f" + std::to_string(n++), text);
    auto got = ReadFile(path);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, text) << "size " << text.size();
  }
}

TEST_F(FileTest, ReadFileErrorsNameTheOperationAndPath) {
  std::string missing = (dir_ / "missing.txt").string();
  auto err = ReadFile(missing);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind(), ErrorKind::kOS);
  EXPECT_EQ(err.error().op(), "open");
  EXPECT_EQ(err.error().path(), missing);
  EXPECT_EQ(err.error().errnum(), ENOENT);

  // A directory opens but does not read.
  auto dir = ReadFile(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().op(), "read");
  EXPECT_EQ(dir.error().path(), dir_.string());
  EXPECT_EQ(dir.error().errnum(), EISDIR);
}

}  // namespace
}  // namespace quorbel::base
