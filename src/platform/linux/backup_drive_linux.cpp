// What the backup needs to know of a destination volume on Linux: whether it
// is the system's own file system, its free space, and the naming and size
// rules of its file system type (sticks are mostly FAT32 or exFAT, disks NTFS).
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <unordered_set>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace halvo::platform {

namespace {

// The type of the file system mounted at the longest mount point that holds
// the (absolute, clean) path.
std::string fsTypeOf(const std::string& abs) {
  auto text = readFile("/proc/self/mountinfo");
  if (!text.ok()) return {};
  std::string best, type;
  for (const auto& m : parseMountInfo(text.value)) {
    bool holds =
        m.point == "/" || abs == m.point ||
        (abs.size() > m.point.size() && abs.compare(0, m.point.size(), m.point) == 0 && abs[m.point.size()] == '/');
    // Later lines with the same point are mounts on top of earlier ones.
    if (holds && m.point.size() >= best.size()) {
      best = m.point;
      type = m.fstype;
    }
  }
  return type;
}

}  // namespace

bool onSystemDrive(const std::string& path) {
  struct stat p {
  }, root{};
  if (::stat(path.c_str(), &p) != 0 || ::stat("/", &root) != 0) return false;
  return p.st_dev == root.st_dev;
}

int64_t freeSpace(const std::string& path) {
  struct statvfs vs {};
  if (::statvfs(path.c_str(), &vs) != 0) return -1;
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

VolumeFormat volumeFormat(const std::string& path) {
  static const std::unordered_set<std::string> fat = {"vfat", "msdos", "umsdos", "fuse.fusefat"};
  // fuseblk is the FUSE type of ntfs-3g and exfat-fuse, both Windows-named.
  static const std::unordered_set<std::string> windows = {
      "exfat", "ntfs", "ntfs3", "fuseblk", "fuse.exfat", "fuse.exfat-fuse", "fuse.ntfs-3g"};
  VolumeFormat f;
  auto abs = absPath(path);
  if (!abs.ok()) return f;
  f.name = fsTypeOf(abs.value);
  if (fat.count(f.name)) {
    f.windowsNames = true;
    f.maxFileSize = 4294967295LL;
  } else if (windows.count(f.name)) {
    f.windowsNames = true;
  }
  return f;
}

}  // namespace halvo::platform
