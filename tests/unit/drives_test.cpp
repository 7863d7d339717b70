/*
 * Linux-only checks of how mount points are classed and how the mount table becomes the drive
 * list. osInternalMount and isOpticalMount are tried on single entries. drivesOf is fed tables
 * parsed by parseMountInfo and must always list the root file system first, whatever the table
 * holds, with its size taken from statvfs of "/".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#ifdef __linux__
#include <sys/statvfs.h>

#include "platform/linux/linux_util.h"
#endif

namespace halvo {
namespace {

#ifdef __linux__

using namespace std::string_literals;

// Reduces drives to their paths, in order, so a whole list compares in one expectation.
std::vector<std::string> pathsOf(const std::vector<platform::Drive>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.path);
  return out;
}

TEST(DrivesOf, UsersVolumesUnderRunButNotTheSystemsAndNoDiscs) {
  struct Case {
    const char* point;
    bool internal;
  };
  for (const Case& c :
       {Case{"/run/media/ann/STICK", false}, Case{"/media/ann/STICK", false}, Case{"/mnt/backup", false},
        Case{"/run", true}, Case{"/run/user/1000", true}, Case{"/run/credentials/x", true}, Case{"/boot/efi", true},
        Case{"/snap/core/1", true}, Case{"/home", false}}) {
    EXPECT_EQ(platform::osInternalMount(c.point), c.internal) << c.point;
  }
  // Each line follows the mountinfo layout. The UDF disc and the loop-mounted ISO 9660 image both
  // count as optical; the vfat stick does not.
  auto ms = platform::parseMountInfo(
      "40 27 11:0 / /media/dvd ro - udf /dev/sr0 ro\n"
      "41 27 7:1 / /media/iso ro - iso9660 /dev/loop1 ro\n"
      "42 27 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_TRUE(platform::isOpticalMount(ms[0]));
  EXPECT_TRUE(platform::isOpticalMount(ms[1]));
  EXPECT_FALSE(platform::isOpticalMount(ms[2]));
}

// The root file system is a drive whether or not the mount table names it
// (a chroot or a package builder's root has no entry of its own).
TEST(DrivesOf, RootIsAlwaysADrive) {
  const std::string proc = "21 27 0:20 / /proc rw,relatime - proc proc rw\n";
  const std::string shm = "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n";
  const std::string root = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
  const std::string tmp = "30 27 254:0 /tmp /tmp rw,relatime - ext4 /dev/vda rw\n";
  // A real file system whose mount point does not exist here: its size cannot be read.
  const std::string gone = "31 27 8:17 / /halvo-no-such-mount rw - ext4 /dev/sdb1 rw\n";
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> paths;
  };
  // The unreadable mount is dropped. /tmp, on the same device as /, stays as its own drive after
  // it. An empty or malformed table still yields just "/". The garbage text takes the s suffix so
  // its leading NUL byte stays in the string.
  const std::vector<Case> cases = {
      {"no entry for /", proc + shm + gone, {"/"}},
      {"no entry for /, another drive kept after it", proc + tmp + shm, {"/", "/tmp"}},
      {"/ listed once, not twice", root + proc + shm, {"/"}},
      {"empty table", "", {"/"}},
      {"garbage", "\0\n- - -\n\\777 x y z\n"s, {"/"}},
  };
  for (const auto& c : cases) {
    auto ds = platform::drivesOf(platform::parseMountInfo(c.table));
    EXPECT_EQ(pathsOf(ds), c.paths) << c.name;
  }
}

// The fallback describes the file system of "/" itself.
TEST(DrivesOf, FallbackRootHasTheRootFileSystemsSize) {
  auto ds = platform::drivesOf(platform::parseMountInfo("21 27 0:20 / /proc rw - proc proc rw\n"));
  ASSERT_EQ(ds.size(), 1u);
  struct statvfs vs {};
  ASSERT_EQ(::statvfs("/", &vs), 0);
  // Size is blocks times fragment size, the same figure drivesOf must report for the root it adds.
  EXPECT_EQ(ds[0].total, static_cast<int64_t>(vs.f_blocks) * static_cast<int64_t>(vs.f_frsize));
  EXPECT_GE(ds[0].free, 0);
  EXPECT_LE(ds[0].free, ds[0].total);
  EXPECT_TRUE(ds[0].name.ends_with(" (/)")) << ds[0].name;
  EXPECT_NE(ds[0].kind, platform::DriveKind::Remote);
}

#endif

}  // namespace
}  // namespace halvo
