/*
 * Checks the session helpers: the test-mode flag and token generation and matching. It also covers
 * owner-only session files and data folders on POSIX, browser launch results through a fake
 * xdg-open on PATH, the idle watchdog's cut-off, and the two time-stamp formats. Each test makes
 * its own TempDir, and the PATH change is scoped by an EnvVar guard.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "app/session.h"
#include "platform/platform.h"
#include "server/shell.h"
#include "test_util.h"

#include <sys/stat.h>

namespace halvo {
namespace {

TEST(Session, TestModeOnlyForExactlyOne) {
  struct Case {
    const char* value;
    bool on;
  };
  for (Case c : {Case{"1", true}, Case{nullptr, false}, Case{"", false}, Case{"true", false}, Case{"11", false},
                 Case{"01", false}, Case{"1 ", false}, Case{"yes", false}}) {
    // Only exactly "1" turns test mode on. Unset, empty, padded, zero-led and word values all
    // leave it off.
    EXPECT_EQ(platform::readTestMode(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(Session, TokensAre32HexDigitsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string t = makeToken();
    EXPECT_TRUE(std::regex_match(t, std::regex("[0-9a-f]{32}"))) << t;
    seen.insert(t);
  }
  // Twenty distinct tokens: any repeat would shrink the set below 20.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Session, TokenMatchIsExact) {
  EXPECT_TRUE(tokenMatches("test", "test"));
  for (const char* bad : {"", "TEST", "tes", "testt", "tesT", "test\n"}) EXPECT_FALSE(tokenMatches(bad, "test")) << bad;
}

TEST(Session, SessionFileIsOwnerOnlyEvenOverAnOlderReadableOne) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: permission bits: Windows keeps the data folder private by its access list";
#endif
  test::TempDir t;
  std::string p = t.file("session.txt", "an older, longer token");
  ::chmod(p.c_str(), 0644);
  // Size 8 shows the older, longer text was cut off rather than left after the new token.
  ASSERT_TRUE(writeSessionFile(p, "0123abcd").ok());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 8);
}

TEST(Session, DataFolderIsMadeOwnerOnlyAndTightened) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: permission bits: Windows keeps the data folder private by its access list";
#endif
  test::TempDir t;
  struct Case {
    const char* rel;
    int before;  // -1: the folder does not exist yet
  };
  // New nested paths, loose, open, already tight, and owner-unwritable folders must all end at
  // exactly 0700. The 07777 mask also requires the special bits to be clear.
  for (Case c : {Case{"new/deeper/Halvo", -1}, Case{"loose", 0755}, Case{"open", 0777}, Case{"tight", 0700},
                 Case{"odd", 0500}}) {
    std::string p = t / c.rel;
    if (c.before >= 0) {
      t.dir(c.rel);
      ::chmod(p.c_str(), c.before);
    }
    ASSERT_TRUE(platform::makePrivateDir(p).ok()) << c.rel;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << c.rel;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.rel;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.rel;
  }
  // A path that is a regular file must fail rather than be taken as the folder.
  EXPECT_FALSE(platform::makePrivateDir(t.file("a-file")).ok());
}

TEST(Session, BrowserLauncherFailuresAreReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: a fake xdg-open on PATH; Windows starts rundll32 from the system folder";
#endif
  test::TempDir t;
  struct Case {
    const char* script;  // the fake xdg-open; null: none on PATH
    bool opened;
  };
  for (Case c : {Case{"exit 0", true}, Case{"exit 3", false}, Case{"kill -9 $$", false},
                 Case{"exec /bin/sleep 5", true}, Case{nullptr, false}}) {
    // Each case gets its own bin folder, named from the script pointer; the null case gives
    // "bin-0". PATH holds only that folder, so with no script there is no xdg-open to find.
    const std::string rel = "bin-" + std::to_string(reinterpret_cast<uintptr_t>(c.script));
    std::string bin = t.dir(rel);
    if (c.script) {
      std::string p = t.file(rel + "/xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
      ::chmod(p.c_str(), 0755);
    }
    test::EnvVar path("PATH", bin);
    auto start = std::chrono::steady_clock::now();
    const char* what = c.script ? c.script : "none";
    // Dying by signal or exiting non-zero counts as a failure. A launcher still running when the
    // 1000 wait ends counts as opened, and the 3-second check shows the call does not wait out the
    // sleep.
    EXPECT_EQ(platform::openBrowserChecked("http://127.0.0.1:1/", 1000), c.opened) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << what;
  }
}

TEST(Watchdog, EndsOnlyAfterMoreThan900SecondsAndWhenIdle) {
  const int64_t last = 1'000'000;
  int asked = 0;
  auto idle = [&] {
    ++asked;
    return false;
  };
  auto working = [&] {
    ++asked;
    return true;
  };
  // Stamps are in milliseconds: 900'000 past last is not yet expired, and 900'001 is.
  EXPECT_FALSE(idleExpired(last + 900'000, last, idle));  // exactly 900 s is not more
  EXPECT_EQ(asked, 0) << "jobs are only asked about once the time has passed";
  EXPECT_TRUE(idleExpired(last + 900'001, last, idle));
  EXPECT_FALSE(idleExpired(last + 5'000'000, last, working));
  // Two asks, one from each later call, so each call that passes the time asks about jobs once.
  EXPECT_EQ(asked, 2);
}

TEST(Session, StampsUseTheirOwnSeparators) {
  // Both stamps are taken at time 0; only their shape is checked, not the hour, which depends on
  // the local zone.
  EXPECT_TRUE(std::regex_match(logStamp(0), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(std::regex_match(localStamp(0), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace halvo
