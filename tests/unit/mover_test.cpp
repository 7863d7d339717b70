#include "files/mover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/paths.h"
#include "platform/platform.h"
#include "scratch_dir.h"

namespace halvo {
namespace {

using testing::readText;
using testing::ScratchDir;
using testing::shellQuote;
using testing::writeText;

// Bytes that differ from one position to the next, across buffer boundaries.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

constexpr int64_t kOldMtime = 1500000000123;  // 2017, with milliseconds

// The second volume: a memory file system, which /tmp never shares here.
class MoverTest : public ::testing::Test {
 protected:
  ScratchDir disk;
  ScratchDir shm{"/dev/shm"};
  void SetUp() override {
    ASSERT_FALSE(sameVolume(disk.path(), shm.path())) << "this test needs /tmp and /dev/shm on two file systems";
  }
};

TEST_F(MoverTest, AcrossVolumesCopiesKeepsTimeCountsBytesAndDeletesSource) {
  const std::string content = pattern(3 * (1 << 20) + 123);
  std::string from = disk / "a/song.mp3";
  std::string to = shm / "new/sub/song.mp3";
  writeText(from, content);
  ASSERT_TRUE(platform::setFileTimes(from, kOldMtime).ok());

  int64_t before = copyBytes();
  Err e = moveFile(from, to);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(copyBytes() - before, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(platform::lstatPath(from).exists);
  EXPECT_TRUE(readText(to) == content);
  EXPECT_EQ(platform::statPath(to).mtimeMs, kOldMtime);

  resetCopyBytes();
  EXPECT_EQ(copyBytes(), 0);
}

TEST_F(MoverTest, WithinAVolumeRenamesIntoNewFoldersWithoutCopying) {
  std::string from = disk / "a/b.txt";
  std::string to = disk / "x/y/z/b.txt";
  writeText(from, "same volume");
  ASSERT_TRUE(platform::setFileTimes(from, kOldMtime).ok());
  int64_t before = copyBytes();
  ASSERT_TRUE(moveFile(from, to).ok());
  EXPECT_EQ(copyBytes(), before);
  EXPECT_FALSE(platform::lstatPath(from).exists);
  EXPECT_EQ(readText(to), "same volume");
  EXPECT_EQ(platform::statPath(to).mtimeMs, kOldMtime);
}

TEST_F(MoverTest, ExistingTargetIsNeverReplaced) {
  for (bool across : {false, true}) {
    std::string from = disk / "src.txt";
    std::string to = (across ? shm : disk) / "dst.txt";
    writeText(from, "source");
    writeText(to, "");  // even an empty file counts
    int64_t before = copyBytes();
    EXPECT_EQ(moveFile(from, to).text(), "a file with that name is already there") << across;
    EXPECT_EQ(readText(from), "source");
    EXPECT_EQ(readText(to), "");
    EXPECT_EQ(copyBytes(), before);
    ASSERT_TRUE(platform::removeFile(to).ok());
  }
}

TEST_F(MoverTest, FailedCopyLeavesNoPartialTarget) {
  // A folder cannot be renamed across volumes, and reading it as a file fails
  // after the target was created: the target must go again.
  std::string from = disk / "folder";
  writeText(from + "/inside.txt", "x");
  std::string to = shm / "out/folder";
  Err e = moveFile(from, to);
  EXPECT_FALSE(e.ok());
  EXPECT_FALSE(platform::lstatPath(to).exists) << e.text();
  EXPECT_EQ(readText(from + "/inside.txt"), "x");

  // A source that is gone fails with the system's message and makes no file.
  e = moveFile(disk / "gone.txt", shm / "gone.txt");
  EXPECT_FALSE(e.ok());
  EXPECT_FALSE(platform::lstatPath(shm / "gone.txt").exists);
}

TEST_F(MoverTest, SourceThatCannotBeDeletedKeepsTheCompleteCopy) {
  std::string from = disk / "locked.txt";
  std::string to = shm / "locked.txt";
  writeText(from, "locked content");
  // An immutable file cannot be unlinked, even by root.
  if (std::system(("chattr +i " + shellQuote(from) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not permitted here";
  }
  Err e = moveFile(from, to);
  (void)std::system(("chattr -i " + shellQuote(from)).c_str());
  EXPECT_FALSE(e.ok());
  EXPECT_NE(e.text().find("remove"), std::string::npos) << e.text();
  EXPECT_EQ(readText(from), "locked content");
  EXPECT_EQ(readText(to), "locked content");
}

}  // namespace
}  // namespace halvo
