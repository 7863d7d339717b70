// The Windows Recycle Bin and drives, against the real system calls. The
// restore runs on "$Recycle.Bin" fixtures at the root of a drive the test may
// write to: HALVO_TEST_RECYCLE_DRIVE names it (such as T:; under Wine a
// dosdevices link to a fresh folder). Without it these tests are skipped.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "recycle_fixture.h"
#include "util/paths.h"

namespace halvo::platform {
namespace {

using testing_recycle::recycleInfoV1;
using testing_recycle::recycleInfoV2;

// Yields the first two characters only when the variable starts with a letter and a colon, so "T:"
// or "T:\foo" give "T:" while "T" or "" give an empty string, which SetUp turns into a skip. The
// d[0] test stops d[1] from being read past the end of an empty value.
std::string testDriveLetter() {
  const char* d = std::getenv("HALVO_TEST_RECYCLE_DRIVE");
  return d && d[0] && d[1] == ':' ? std::string(d, 2) : std::string();
}

// Removes depth first: each entry goes before its folder, because removeDir can only drop an empty
// folder. Failures are ignored, so TearDown always gets as far as it can.
void removeTree(const std::string& path) {
  std::vector<DirEntry> ents;
  if (readDir(path, ents, false)) {
    for (const auto& e : ents) {
      const std::string full = joinPath(path, e.name);
      if (e.type == EntryType::Dir)
        removeTree(full);
      else
        (void)removeFile(full);
    }
  }
  (void)removeDir(path);
}

// Returns a marker instead of failing, so an absent file shows up as a plain mismatch in
// EXPECT_EQ.
std::string contentOf(const std::string& path) {
  auto r = readFile(path);
  return r.ok() ? r.value : "<missing>";
}

// Maps each byte to the code unit of the same value, which equals UTF-16 only for ASCII paths like
// the ones built here.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A scratch folder and a user folder of the drive's Recycle Bin, both removed
// again at the end.
class RecycleWin : public ::testing::Test {
 protected:
  // The millisecond tag keeps both folders unique across runs. The bin folder is named in the
  // shape of a Windows user security identifier, inside the drive's $Recycle.Bin.
  void SetUp() override {
    drive_ = testDriveLetter();
    // After a skip TearDown still runs, but work_ and bin_ are still empty, so it touches nothing.
    if (drive_.empty()) GTEST_SKIP() << "HALVO_TEST_RECYCLE_DRIVE is not set";
    const std::string root = drive_ + kSep;
    const std::string tag = std::to_string(nowMillis());
    work_ = joinPath(root, "halvo-recycle-test-" + tag);
    bin_ = joinPath(joinPath(root, "$Recycle.Bin"), "S-1-5-21-0-0-" + tag);
    ASSERT_TRUE(makeDirs(work_).ok());
    ASSERT_TRUE(makeDirs(bin_).ok());
  }
  void TearDown() override {
    if (!work_.empty()) removeTree(work_);
    if (!bin_.empty()) {
      removeTree(bin_);
      (void)removeDir(dirOf(bin_));  // only when no one else's folder is left in it
    }
  }

  // One recycled item: its information file and the item itself.
  void recycled(const std::string& suffix, const std::string& bytes, const std::string& content) {
    ASSERT_TRUE(writeNewFile(joinPath(bin_, "$I" + suffix), bytes).ok());
    ASSERT_TRUE(writeNewFile(joinPath(bin_, "$R" + suffix), content).ok());
  }

  std::string drive_, work_, bin_;
  // Default settings name no path specially, unlike the stick volume in
  // TheTestDriveAndShareNamesHaveNoRecycleBin.
  Volumes vol_{Volumes::Settings{}};
};

// Two records name one path, one in upper case with the larger time (200 over 100). Restoring
// picks that one, so matching ignores case and the newest copy wins.
TEST_F(RecycleWin, RestoresTheLatestCopyInAnyLetterCaseAndRemakesItsFolder) {
  const std::string p = joinPath(work_, "Photos\\a.jpg");  // Photos does not exist
  std::string upper = p;
  // Upper-cases ASCII only, by subtracting 32 from a to z.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  recycled("AAAAAA.jpg", recycleInfoV1(u16(p), 100), "older");
  recycled("BBBBBB.jpg", recycleInfoV2(u16(upper), 200), "newer");

  EXPECT_TRUE(vol_.inRecycleBin(p));
  ASSERT_TRUE(vol_.restoreFromRecycleBin(p).ok());
  EXPECT_EQ(contentOf(p), "newer");
  EXPECT_FALSE(lstatPath(joinPath(bin_, "$IBBBBBB.jpg")).exists);
  EXPECT_FALSE(lstatPath(joinPath(bin_, "$RBBBBBB.jpg")).exists);
  EXPECT_EQ(contentOf(joinPath(bin_, "$RAAAAAA.jpg")), "older");  // the other copy stays recycled

  // The first restore put a file at p, so a second one is refused even though AAAAAA is still
  // recycled.
  Err again = vol_.restoreFromRecycleBin(p);
  EXPECT_TRUE(again.is(ErrKind::Exists));
  EXPECT_EQ(again.text(), "a file with that name is already there");
}

TEST_F(RecycleWin, NeverReplacesAFileThatIsBackInPlace) {
  const std::string p = joinPath(work_, "a.txt");
  recycled("CCCCCC.txt", recycleInfoV2(u16(p), 300), "recycled");
  // The path is taken again before the restore, which must leave both files untouched.
  ASSERT_TRUE(writeNewFile(p, "new one").ok());
  Err e = vol_.restoreFromRecycleBin(p);
  EXPECT_EQ(e.text(), "a file with that name is already there");
  EXPECT_EQ(contentOf(p), "new one");
  EXPECT_EQ(contentOf(joinPath(bin_, "$RCCCCCC.txt")), "recycled");
}

TEST_F(RecycleWin, OnlyInformationFilesOfThePathCount) {
  const std::string p = joinPath(work_, "b.txt");
  // "$i" is not "$I": the pattern is case-sensitive. The other record is of another file.
  ASSERT_TRUE(writeNewFile(joinPath(bin_, "$iDDDDDD.txt"), recycleInfoV2(u16(p), 900)).ok());
  // An $R item exists for the lower-case record, so only the name's case keeps it out.
  ASSERT_TRUE(writeNewFile(joinPath(bin_, "$RDDDDDD.txt"), "x").ok());
  recycled("EEEEEE.txt", recycleInfoV2(u16(joinPath(work_, "c.txt")), 900), "c");
  // A record too short to parse is skipped without turning the result into an error other than
  // NotFound.
  ASSERT_TRUE(writeNewFile(joinPath(bin_, "$IFFFFFF.txt"), "short").ok());

  EXPECT_FALSE(vol_.inRecycleBin(p));
  Err e = vol_.restoreFromRecycleBin(p);
  EXPECT_TRUE(e.is(ErrKind::NotFound));
  EXPECT_EQ(e.text(), "not found in the Recycle Bin; restore it from the Recycle Bin");
  EXPECT_FALSE(lstatPath(p).exists);
}

// The record exists but its $R item does not. inRecycleBin says no, and restore reports a failure
// rather than NotFound.
TEST_F(RecycleWin, AMissingItemCannotBeRestored) {
  const std::string p = joinPath(work_, "gone.txt");
  ASSERT_TRUE(writeNewFile(joinPath(bin_, "$IGGGGGG.txt"), recycleInfoV2(u16(p), 50)).ok());
  EXPECT_FALSE(vol_.inRecycleBin(p));
  EXPECT_EQ(vol_.restoreFromRecycleBin(p).text(), "could not restore it; restore it from the Recycle Bin");
}

TEST_F(RecycleWin, TheTestDriveAndShareNamesHaveNoRecycleBin) {
  // Naming work_ in the settings makes that folder a removable drive with its own root, as the
  // final asserts check. Like the share path, it has no Recycle Bin.
  Volumes stick(Volumes::Settings{work_, {}});
  const std::string f = joinPath(work_, "on-stick.txt");
  ASSERT_TRUE(writeNewFile(f, "x").ok());
  for (const std::string& p : {f, std::string("\\\\server\\share\\a.txt")}) {
    EXPECT_FALSE(stick.hasRecycleBin(p)) << p;
    EXPECT_TRUE(stick.moveToRecycleBin(p).is(ErrKind::NoRecycleBin)) << p;
  }
  EXPECT_EQ(contentOf(f), "x");
  EXPECT_EQ(stick.driveKind(f), DriveKind::Removable);
  EXPECT_EQ(stick.volumeRoot(f), work_);
}

TEST_F(RecycleWin, VolumeRootsAndRemovedFilesFolders) {
  const std::string root = drive_ + kSep;
  EXPECT_EQ(vol_.volumeRoot(joinPath(work_, "x\\y.txt")), root);
  EXPECT_TRUE(vol_.isRemovedFilesFolder(joinPath(root, "$Recycle.Bin")));
  // These folder names count only directly under a volume root; the same name under work_ does
  // not.
  EXPECT_TRUE(vol_.isRemovedFilesFolder(joinPath(root, "HALVO TRASH")));
  EXPECT_TRUE(vol_.isRemovedFilesFolder(joinPath(root, "Halvo Duplicates")));
  EXPECT_FALSE(vol_.isRemovedFilesFolder(joinPath(work_, "Halvo Duplicates")));
  EXPECT_FALSE(vol_.isHiddenSystem(joinPath(work_, "missing")));
}

TEST_F(RecycleWin, RemovalLeavesNothingBehindOnAFixedDrive) {
  const std::string f = joinPath(work_, "remove me.txt");
  ASSERT_TRUE(writeNewFile(f, "x").ok());
  // Only a fixed drive has a Recycle Bin to move into, so other drive kinds skip.
  if (!vol_.hasRecycleBin(f)) GTEST_SKIP() << drive_ << " is not a fixed drive";
  ASSERT_TRUE(vol_.moveToRecycleBin(f).ok());
  EXPECT_FALSE(lstatPath(f).exists);
}

TEST(DrivesWin, EveryDriveIsNamedByItsLetterAndTheSystemDriveIsFixed) {
  Volumes vol{Volumes::Settings{}};
  bool sawSystem = false;
  for (const Drive& d : vol.drives()) {
    // A drive path is a letter, a colon and a separator, such as "C:\".
    ASSERT_EQ(d.path.size(), 3u) << d.path;
    const std::string tail = std::string(" (") + d.path[0] + ":)";
    // A name must end in " (C:)" for drive C and have text before it.
    EXPECT_TRUE(d.name.size() > tail.size() && d.name.ends_with(tail)) << d.name;
    EXPECT_NE(d.kind, DriveKind::Unknown) << d.name;
    EXPECT_GE(d.total, d.free) << d.name;
    if (onSystemDrive(d.path)) {
      sawSystem = true;
      EXPECT_EQ(d.kind, DriveKind::Fixed) << d.name;
      EXPECT_GT(d.total, 0) << d.name;
      EXPECT_EQ(vol.driveKind(d.path), DriveKind::Fixed);
      EXPECT_GE(freeSpace(d.path), 0);
    }
  }
  // At least one listed drive must be the system drive.
  EXPECT_TRUE(sawSystem);
}

}  // namespace
}  // namespace halvo::platform

#endif  // _WIN32
