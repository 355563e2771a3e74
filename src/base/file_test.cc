#include "base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support.h"

namespace quorbel::base {
namespace {

namespace fs = std::filesystem;
using testing::FifoReader;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorbel-file-XXXXXX").string();
    // mkdtemp overwrites the X's in tmpl with the name it picked, so dir_ can be set only after
    // the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Names starting with a dot are listed too, which matters because the temporary files have such
  // names. Iteration order is unspecified, hence the sort.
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
  // 251 does not divide 65536, so full reads would start at the values 0, 25, 50 and 75, and
  // chunks in the wrong order would show.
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
  // 0604 differs from the 0600 that mkostemp gives and from the usual 0644, so finding it
  // afterwards proves the mode was carried over.
  ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
  fs::create_symlink("real/a.txt", dir_ / "link.txt");
  // The second round writes nothing at all, which must still replace the content with an empty
  // file.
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
      // A directory in the way is not a file to replace: opening it fails
      // before anything is written.
      {(dir_ / "taken").string(), "open"},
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

// A Unix socket bound at path; -1 when it could not be made.
int bindSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
  std::copy(path.begin(), path.end(), addr.sun_path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

// Only regular files are read, and only up to the limit: a FIFO must not
// wait for a writer, a socket or a huge file must not be read at all.
TEST_F(FileTest, ReadFileRefusesWhatIsNotASmallRegularFile) {
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string sock = (dir_ / "sock").string();
  int sockFd = bindSocket(sock);
  ASSERT_GE(sockFd, 0);
  std::string atLimit = put("at-limit", "");
  fs::resize_file(atLimit, kMaxInputSize);
  std::string over = put("over", "");
  fs::resize_file(over, kMaxInputSize + 1);

  struct Case {
    std::string path;
    std::string text;
  };
  const Case refused[] = {
      {fifo, "read " + fifo + ": not a regular file"},
      {sock, "open " + sock + ": no such device or address"},
      {over, "read " + over + ": larger than 64 MiB"},
  };
  for (const Case& c : refused) {
    auto got = ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().text(), c.text);
  }
  auto whole = ReadFile(atLimit);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->size(), kMaxInputSize);
  ::close(sockFd);
}

// What is not a regular file is written in place: the consumer of a FIFO
// gets the text, directly or through a link, and the FIFO stays a FIFO.
TEST_F(FileTest, OutputToAFifoIsWrittenInPlace) {
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("pipe", dir_ / "link");
  for (const char* name : {"pipe", "link"}) {
    std::string path = (dir_ / name).string();
    FifoReader reader(fifo);
    auto f = AtomicFile::Create(path);
    ASSERT_TRUE(f) << f.error().text();
    EXPECT_TRUE((*f)->InPlace());
    ASSERT_EQ((*f)->Write("one "), std::nullopt);
    ASSERT_EQ((*f)->Write("two"), std::nullopt);
    ASSERT_EQ((*f)->Commit(), std::nullopt);
    EXPECT_EQ(reader.got(), "one two") << name;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"link", "pipe"}));
  }
}

// A consumer that goes away early is a write error, not the end of the
// process and not a file made in the FIFO's place.
TEST_F(FileTest, OutputToAFifoWhoseReaderLeftFails) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread quitter([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    ::close(fd);
  });
  auto f = AtomicFile::Create(fifo);
  ASSERT_TRUE(f) << f.error().text();
  quitter.join();
  Status err = (*f)->Write("text nobody reads");
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->text(), "write " + fifo + ": broken pipe");
  EXPECT_EQ((*f)->Commit(), err);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A link is followed to its end: a dangling one gets its target created
// (through relative links and a linked directory), the links stay links.
TEST_F(FileTest, OutputThroughDanglingLinksCreatesTheTarget) {
  fs::create_directories(dir_ / "real" / "styles");
  fs::create_directory_symlink("real/styles", dir_ / "styles");
  fs::create_symlink("../styles/new.xml", dir_ / "real" / "hop");
  fs::create_symlink("real/hop", dir_ / "out.xml");
  std::string out = (dir_ / "out.xml").string();
  ASSERT_EQ(WriteFileAtomically(out, "made\n"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.xml"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "hop"));
  EXPECT_EQ(*ReadFile((dir_ / "real" / "styles" / "new.xml").string()), "made\n");
  EXPECT_EQ(entries(dir_ / "real" / "styles"), std::vector<std::string>{"new.xml"});
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"out.xml", "real", "styles"}));
}

// Paths that can be neither replaced nor written fail at once and stay as
// they were.
TEST_F(FileTest, OutputToASocketOrALinkLoopFails) {
  std::string sock = (dir_ / "sock").string();
  int sockFd = bindSocket(sock);
  ASSERT_GE(sockFd, 0);
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    std::string path;
    std::string text;
  };
  const std::string loop = (dir_ / "loop-a").string();
  const Case cases[] = {
      {sock, "open " + sock + ": no such device or address"},
      {loop, "open " + loop + ": too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    Status err = WriteFileAtomically(c.path, "text");
    ASSERT_NE(err, std::nullopt) << c.path;
    EXPECT_EQ(err->text(), c.text);
  }
  struct stat st;
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"loop-a", "loop-b", "sock"}));
  ::close(sockFd);
}

// Two files put in place together: until the commit both old files stay.
TEST_F(FileTest, CommitTogetherPutsEveryFileInPlace) {
  std::string a = put("a.txt", "old a");
  std::string b = put("b.txt", "old b");
  auto fa = AtomicFile::Create(a);
  auto fb = AtomicFile::Create(b);
  ASSERT_TRUE(fa && fb);
  ASSERT_EQ((*fa)->Write("new a"), std::nullopt);
  ASSERT_EQ((*fb)->Write("new b"), std::nullopt);
  EXPECT_EQ(*ReadFile(a), "old a");
  EXPECT_EQ(*ReadFile(b), "old b");
  ASSERT_EQ(CommitTogether({fa->get(), fb->get()}), std::nullopt);
  EXPECT_EQ(*ReadFile(a), "new a");
  EXPECT_EQ(*ReadFile(b), "new b");
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// An interrupted or terminated writer takes its temporary file with it and
// still ends by the signal.
TEST_F(FileTest, SignalsRemoveTemporaryFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = put("a.txt", "old");
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          HandleOutputSignals();
          auto f = AtomicFile::Create(path);
          auto g = AtomicFile::Create((dir_ / "b.txt").string());
          if (!f || !g || (*f)->Write("half") || (*g)->Write("half")) std::_Exit(3);
          std::raise(sig);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(sig), "")
        << sig;
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"a.txt"}) << sig;
    EXPECT_EQ(*ReadFile(path), "old");
  }
}

}  // namespace
}  // namespace quorbel::base
