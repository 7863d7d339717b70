// Helpers shared by the Linux platform files only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/err.h"

namespace halvo::platform {

// "op path: reason" from an errno value, with the kind errKindOf gives.
Err sysErr(const char* op, const std::string& path, int code);
int64_t toMillis(const struct timespec& ts);
// Nanoseconds since 1970 UTC.
int64_t toNanos(const struct timespec& ts);

struct Mount {
  std::string point;   // unescaped mount point
  std::string fstype;  // e.g. ext4, tmpfs, fuse.sshfs
  std::string source;  // e.g. /dev/sda1
  unsigned major = 0, minor = 0;
};
// The mounts of /proc/self/mountinfo, in file order, parsed from its text.
std::vector<Mount> parseMountInfo(const std::string& text);
// A listening TCP socket that a connection to 127.0.0.1 may reach.
struct LoopbackListener {
  int port = 0;
  uint32_t uid = 0;  // the user that owns the socket
};
// The listeners in the text of /proc/net/tcp (v6 false) or /proc/net/tcp6
// (v6 true) bound to 127.0.0.1 or to every address; lines that do not parse
// are skipped.
std::vector<LoopbackListener> parseLoopbackListeners(std::string_view text, bool v6);
// The kind of error a system error code stands for: the one place where
// errno values become kinds.
ErrKind errKindOf(int code);
// True for mount points of the system's own (/boot, /snap, /run ...), not
// for users' volumes mounted there (/run/media/<user>/...).
bool osInternalMount(const std::string& point);
// True for a CD, DVD or Blu-ray disc.
bool isOpticalMount(const Mount& m);
// The drives among the mounts; the root file system is one of them even when
// the table has no entry for "/".
std::vector<Drive> drivesOf(const std::vector<Mount>& mounts);

}  // namespace halvo::platform
