#include "browser/chromium.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace quorbel::browser {
namespace {

bool has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// The sandbox is given up only where Chromium refuses to run with it.
TEST(ChromiumArgsTest, HeadlessWithAFreshProfileAndTheSandboxUnlessRoot) {
  for (bool root : {false, true}) {
    auto args = chromiumArgs("/usr/bin/chromium", "/tmp/p1", 800, 600, root);
    EXPECT_EQ(args.front(), "/usr/bin/chromium");
    for (const char* flag :
         {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--remote-debugging-pipe", "--user-data-dir=/tmp/p1", "--window-size=800,600"}) {
      EXPECT_TRUE(has(args, flag)) << flag;
    }
    EXPECT_EQ(has(args, "--no-sandbox"), root);
  }
}

TEST(FindChromiumTest, TheSettingWins) {
  const char* old = std::getenv("QUORBEL_CHROMIUM");
  std::string saved = old ? old : "";
  ::setenv("QUORBEL_CHROMIUM", "/bin/sh", 1);
  EXPECT_EQ(FindChromium(), "/bin/sh");
  // A setting that names no program finds none, rather than another one.
  ::setenv("QUORBEL_CHROMIUM", "/no/such/browser", 1);
  EXPECT_EQ(FindChromium(), std::nullopt);
  if (old) {
    ::setenv("QUORBEL_CHROMIUM", saved.c_str(), 1);
  } else {
    ::unsetenv("QUORBEL_CHROMIUM");
  }
}

}  // namespace
}  // namespace quorbel::browser
