#include "files/mover.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "scratch_dir.h"
#include "util/paths.h"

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
  std::atomic<int64_t> copied{0};
  int64_t copyBytes() const { return copied.load(); }
  Err moveFile(const std::string& from, const std::string& to) { return halvo::moveFile(from, to, &copied); }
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
  std::vector<platform::DirEntry> left;
  ASSERT_TRUE(platform::readDir(shm / "new/sub", left, false));
  EXPECT_EQ(left.size(), 1u) << "only the finished copy, no temporary file";
}

TEST_F(MoverTest, CopyReplacesTheLeftoverOfAKilledCopyAndLeavesNoTemporary) {
  // A copy cut short by a kill leaves "<name>.halvo-part", never "<name>".
  // The file it belongs to is whole at its source while it is moved again,
  // so the leftover goes: none stays behind once the file is whole at its target.
  std::string from = disk / "clip.mp4";
  std::string to = shm / "clip.mp4";
  writeText(from, "whole clip");
  writeText(to + ".halvo-part", "half");
  ASSERT_TRUE(moveFile(from, to).ok());
  EXPECT_EQ(readText(to), "whole clip");
  std::vector<platform::DirEntry> left;
  ASSERT_TRUE(platform::readDir(shm.path(), left, false));
  ASSERT_EQ(left.size(), 1u) << left.at(1).name;
  EXPECT_EQ(left[0].name, "clip.mp4");
}

TEST_F(MoverTest, LongestNamesStillCrossVolumes) {
  // Names up to the system's limit of 255 bytes: the temporary name of the
  // copy must fit that limit as well.
  for (size_t len : {244u, 245u, 250u, 255u}) {
    std::string name(len - 4, 'n');
    name += ".mp4";
    std::string from = disk / name;
    std::string to = shm / ("sub/" + name);
    writeText(from, "clip " + std::to_string(len));
    Err e = moveFile(from, to);
    ASSERT_TRUE(e.ok()) << len << ": " << e.text();
    EXPECT_EQ(readText(to), "clip " + std::to_string(len));
    EXPECT_FALSE(platform::lstatPath(from).exists);
    std::vector<platform::DirEntry> left;
    ASSERT_TRUE(platform::readDir(shm / "sub", left, false));
    EXPECT_EQ(left.size(), 1u) << len;
    testing::removeTree(shm / "sub");
  }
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
  std::vector<platform::DirEntry> left;
  (void)platform::readDir(shm / "out", left, false);
  EXPECT_TRUE(left.empty()) << "no temporary file is left behind";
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
