#include "base/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

  std::vector<std::string> entries(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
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

// A link's target is replaced with its mode kept; the link stays a link and
// nothing else is left beside either.
TEST_F(FileTest, WriteFileAtomicallyReplacesThroughALink) {
  fs::create_directories(dir_ / "real");
  std::string real = put("real/a.txt", "an older and longer text");
  ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
  fs::create_symlink("real/a.txt", dir_ / "link.txt");
  for (const std::string& text : {std::string("new\n"), std::string()}) {
    ASSERT_EQ(WriteFileAtomically((dir_ / "link.txt").string(), text), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(*ReadFile(real), text);
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"link.txt", "real"}));
  EXPECT_EQ(entries(dir_ / "real"), std::vector<std::string>{"a.txt"});
}

TEST_F(FileTest, WriteFileAtomicallyErrorsNameTheOperationAndPath) {
  struct Case {
    std::string path;
    const char* op;
  };
  fs::create_directories(dir_ / "taken" / "child");
  const Case cases[] = {
      {(dir_ / "no" / "a.txt").string(), "open"},
      // A directory in the way: the rename fails, the temporary file goes.
      {(dir_ / "taken").string(), "rename"},
  };
  for (const Case& c : cases) {
    Status err = WriteFileAtomically(c.path, "text");
    ASSERT_NE(err, std::nullopt) << c.path;
    EXPECT_EQ(err->kind(), ErrorKind::kOS);
    EXPECT_EQ(err->op(), c.op);
    EXPECT_EQ(err->path(), c.path);
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"taken"}) << c.path;
  }
}

// Parts arrive in order; until Commit the old file stays as it was, and a
// file dropped uncommitted leaves nothing behind.
TEST_F(FileTest, AtomicFileInParts) {
  std::string path = put("a.txt", "old");
  {
    auto f = AtomicFile::Create(path);
    ASSERT_TRUE(f);
    for (const char* part : {"one ", "", "two ", "three"})
      ASSERT_EQ((*f)->Write(part), std::nullopt);
    EXPECT_EQ(*ReadFile(path), "old");
    ASSERT_EQ((*f)->Commit(), std::nullopt);
    EXPECT_EQ(*ReadFile(path), "one two three");
    // Nothing more goes into a committed file.
    Status late = (*f)->Write("four");
    ASSERT_NE(late, std::nullopt);
    EXPECT_EQ(*ReadFile(path), "one two three");
  }
  {
    auto f = AtomicFile::Create(path);
    ASSERT_TRUE(f);
    ASSERT_EQ((*f)->Write("abandoned"), std::nullopt);
  }
  EXPECT_EQ(*ReadFile(path), "one two three");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"a.txt"});
}

// A failed part is the answer of every later call, Commit included, and the
// old file stays whole.
TEST_F(FileTest, AtomicFileKeepsItsFirstError) {
  std::string path = put("a.txt", "old");
  auto f = AtomicFile::Create(path);
  ASSERT_TRUE(f);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status err = (*f)->Write("longer than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->op(), "write");
  EXPECT_EQ(err->path(), path);
  EXPECT_EQ((*f)->Write("x"), err);
  EXPECT_EQ((*f)->Commit(), err);
  EXPECT_EQ(*ReadFile(path), "old");
  f->reset();
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace quorbel::base
