// Mounted volumes on Linux: the drive list, drive types, volume roots and the
// pseudo file systems that scans and listings leave alone.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"
#include "util/paths.h"

namespace halvo::platform {

namespace {

// mountinfo writes blanks and such as a backslash and three octal digits.
std::string unescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

const std::unordered_set<std::string>& realFsTypes() {
  static const std::unordered_set<std::string> t = {
      "ext2",    "ext3", "ext4", "xfs",      "btrfs",      "vfat", "exfat",    "ntfs",     "ntfs3",
      "fuseblk", "f2fs", "jfs",  "reiserfs", "zfs",        "hfs",  "hfsplus",  "udf",      "nfs",
      "nfs4",    "cifs", "smb3", "smbfs",    "fuse.sshfs", "9p",   "virtiofs", "bcachefs", "nilfs2"};
  return t;
}

bool isNetworkFs(const std::string& t) {
  return t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "fuse.sshfs" || t == "9p" ||
         t == "afs" || t.rfind("fuse.sshfs", 0) == 0;
}

bool isPseudoFs(const Mount& m) {
  static const std::unordered_set<std::string> t = {
      "proc",    "sysfs",      "devtmpfs",    "devpts",   "cgroup",     "cgroup2",   "debugfs",
      "tracefs", "securityfs", "pstore",      "bpf",      "mqueue",     "hugetlbfs", "configfs",
      "fusectl", "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",      "ramfs"};
  if (t.count(m.fstype)) return true;
  if (m.fstype == "tmpfs") {
    return m.point == "/run" || m.point.rfind("/run/", 0) == 0 || m.point == "/dev" || m.point.rfind("/dev/", 0) == 0 ||
           m.point.rfind("/sys/", 0) == 0;
  }
  return false;
}

bool readSmall(const std::string& path, std::string& out) {
  auto r = readFile(path);
  if (!r.ok()) return false;
  out = r.value;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return true;
}

// Removable when the disk says so or it sits on USB.
bool isRemovableDev(unsigned major, unsigned minor) {
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
  char* real = ::realpath(link, nullptr);
  if (!real) return false;
  std::string p = real;
  std::free(real);
  if (p.find("/usb") != std::string::npos) return true;
  std::string v;
  if (readSmall(p + "/removable", v) && v == "1") return true;
  // A partition: ask the whole disk.
  if (readSmall(dirOf(p) + "/removable", v) && v == "1") return true;
  return false;
}

std::string labelOf(const Mount& m) {
  std::vector<DirEntry> ents;
  if (!readDir("/dev/disk/by-label", ents, false)) return {};
  for (const auto& e : ents) {
    std::string link = "/dev/disk/by-label/" + e.name;
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == m.major &&
        minor(st.st_rdev) == m.minor) {
      return e.name;
    }
  }
  return {};
}

std::string udevUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      int v = std::stoi(s.substr(i + 2, 2), nullptr, 16);
      out += static_cast<char>(v);
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

DriveKind typeOfMount(const Mount& m) {
  if (isNetworkFs(m.fstype)) return DriveKind::Remote;
  if (isRemovableDev(m.major, m.minor)) return DriveKind::Removable;
  return DriveKind::Fixed;
}

}  // namespace

bool osInternalMount(const std::string& p) {
  // Desktops mount users' sticks under /run/media/<user>/ (udisks2); the rest
  // of /run is the system's own.
  if (p.rfind("/run/media/", 0) == 0) return false;
  return p.rfind("/boot", 0) == 0 || p.rfind("/snap/", 0) == 0 || p.rfind("/var/lib/", 0) == 0 ||
         p.rfind("/proc", 0) == 0 || p.rfind("/sys", 0) == 0 || p.rfind("/dev", 0) == 0 || p.rfind("/run", 0) == 0;
}

bool isOpticalMount(const Mount& m) {
  // SCSI CD/DVD/Blu-ray drives are block major 11 (sr0 ...); the disc file
  // systems say so too.
  return m.major == 11 || m.fstype == "iso9660";
}

namespace {

// The root file system as the kernel reports it, for when the mount table has
// no entry for "/" (a chroot, some package builders): it is still a drive.
Mount rootMount() {
  Mount m;
  m.point = "/";
  struct stat st {};
  if (::stat("/", &st) == 0) {
    m.major = major(st.st_dev);
    m.minor = minor(st.st_dev);
  }
  return m;
}

// The mount that holds a path: the longest mount point that is a prefix.
const Mount* mountOf(const std::vector<Mount>& ms, const std::string& path) {
  const Mount* best = nullptr;
  for (const auto& m : ms) {
    if (m.point == "/" || path == m.point ||
        (path.rfind(m.point, 0) == 0 && path.size() > m.point.size() && path[m.point.size()] == '/')) {
      if (!best || m.point.size() >= best->point.size()) best = &m;
    }
  }
  return best;
}

}  // namespace

std::vector<Mount> parseMountInfo(const std::string& text) {
  std::vector<Mount> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> f;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      if (j > i) f.push_back(line.substr(i, j - i));
      i = j;
    }
    if (f.size() < 7) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;
    Mount m;
    unsigned maj = 0, min = 0;
    if (std::sscanf(f[2].c_str(), "%u:%u", &maj, &min) == 2) {
      m.major = maj;
      m.minor = min;
    }
    m.point = unescapeMount(f[4]);
    m.fstype = f[dash + 1];
    m.source = unescapeMount(f[dash + 2]);
    out.push_back(std::move(m));
  }
  return out;
}

// The mount table as one shared, read-only snapshot, re-read at most every
// two seconds. Readers keep their snapshot alive without copying it.
struct Volumes::Cache {
  std::mutex mu;  // guards table and at
  std::shared_ptr<const std::vector<Mount>> table;
  std::chrono::steady_clock::time_point at{};

  std::shared_ptr<const std::vector<Mount>> snapshot() {
    auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lk(mu);
      if (table && !table->empty() && now - at < std::chrono::seconds(2)) return table;
    }
    // Read outside the lock: a slow /proc read must not hold up other callers.
    auto fresh = std::make_shared<std::vector<Mount>>();
    if (auto r = readFile("/proc/self/mountinfo"); r.ok()) *fresh = parseMountInfo(r.value);
    std::lock_guard<std::mutex> lk(mu);
    table = std::move(fresh);
    at = now;
    return table;
  }
};

Volumes::Volumes(Settings s) : s_(std::move(s)), cache_(std::make_unique<Cache>()) {}
Volumes::~Volumes() = default;

namespace {
// The drive of one mount; none when its size cannot be read.
std::optional<Drive> driveOf(const Mount& m) {
  struct statvfs vs {};
  if (::statvfs(m.point.c_str(), &vs) != 0) return std::nullopt;
  Drive d;
  d.path = m.point;
  d.kind = typeOfMount(m);
  d.free = static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
  d.total = static_cast<int64_t>(vs.f_blocks) * static_cast<int64_t>(vs.f_frsize);
  std::string label = udevUnescape(labelOf(m));
  if (label.empty()) label = d.kind == DriveKind::Removable ? "USB drive" : "Local Disk";
  d.name = label + " (" + m.point + ")";
  return d;
}
}  // namespace

std::vector<Drive> drivesOf(const std::vector<Mount>& mounts) {
  std::vector<Drive> out;
  std::set<std::string> seen;
  for (const auto& m : mounts) {
    if (!realFsTypes().count(m.fstype) && !(m.fstype == "overlay" && m.point == "/")) continue;
    if (m.point != "/" && osInternalMount(m.point)) continue;
    // Discs are read-only: nothing on them can be cleaned (and Windows lists none).
    if (isOpticalMount(m)) continue;
    if (!seen.insert(m.point).second) continue;
    if (auto d = driveOf(m)) out.push_back(std::move(*d));
  }
  if (!seen.count("/")) {
    if (auto d = driveOf(rootMount())) out.insert(out.begin(), std::move(*d));
  }
  return out;
}

std::vector<Drive> Volumes::drives() const { return drivesOf(*cache_->snapshot()); }

namespace {
bool underOrSame(const std::string& abs, const std::string& root) {
  if (root.empty()) return false;
  return abs == root || root == "/" ||
         (abs.size() > root.size() && abs.compare(0, root.size(), root) == 0 && abs[root.size()] == '/');
}
}  // namespace

DriveKind Volumes::driveKind(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return DriveKind::Unknown;
  if (underOrSame(abs.value, s_.testDrive)) return DriveKind::Removable;
  auto ms = cache_->snapshot();
  const Mount* m = mountOf(*ms, abs.value);
  if (!m) return typeOfMount(rootMount());
  if (isPseudoFs(*m)) return DriveKind::Unknown;
  return typeOfMount(*m);
}

std::string Volumes::volumeRoot(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return {};
  if (underOrSame(abs.value, s_.testDrive)) return s_.testDrive;
  auto ms = cache_->snapshot();
  const Mount* m = mountOf(*ms, abs.value);
  return m ? m->point : std::string("/");
}

namespace {
// True when cleanPath would give the absolute path back unchanged: no empty,
// "." or ".." element and no trailing separator.
bool isCleanAbs(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  if (p.size() == 1) return true;
  if (p.back() == '/') return false;
  size_t start = 1;
  for (;;) {
    size_t end = p.find('/', start);
    std::string_view el = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (el.empty() || el == "." || el == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}
}  // namespace

bool Volumes::isHiddenSystem(const std::string& path) const {
  // Only an absolute path can name one of the system's folders or mount
  // points. This is asked for every listed file, so it must stay cheap.
  if (path.empty() || path[0] != '/') return false;
  std::string cleaned;
  if (!isCleanAbs(path)) cleaned = cleanPath(path);
  const std::string& p = cleaned.empty() ? path : cleaned;
  if (p.find('/', 1) == std::string::npos) {
    static const std::unordered_set<std::string> osDirs = {"/proc", "/sys", "/dev", "/run",  "/boot", "/usr",
                                                           "/etc",  "/var", "/bin", "/sbin", "/snap", "/lost+found"};
    if (osDirs.count(p)) return true;
    if (p.rfind("/lib", 0) == 0) return true;  // /lib, /lib64, /libx32
  }
  auto ms = cache_->snapshot();
  for (const auto& m : *ms) {
    if (m.point == p) {
      if (isPseudoFs(m)) return true;
      break;
    }
  }
  // lost+found at the root of any mounted file system.
  static constexpr std::string_view kLostFound = "/lost+found";
  if (p.size() > kLostFound.size() && p.ends_with(kLostFound)) {
    std::string_view parent(p.data(), p.size() - kLostFound.size());
    for (const auto& m : *ms) {
      if (m.point == parent) return true;
    }
  }
  return false;
}

bool Volumes::isRemovedFilesFolder(const std::string& path) const {
  // Asked for every folder of a scan: the name decides cheaply first.
  const std::string name = baseOf(path);
  const bool parking = name == "Halvo Duplicates" || name == "Halvo Trash";
  const bool trash = name == "Trash" || name == ".Trash" || name.rfind(".Trash-", 0) == 0;
  if (!parking && !trash) return false;
  auto abs = absPath(path);
  if (!abs.ok()) return false;
  const std::string& p = abs.value;
  if (!s_.trashHome.empty() && p == s_.trashHome) return true;
  if (name == "Trash") return false;
  // Only at the top of a volume: a user's own folder of that name deeper down is theirs.
  std::string parent = dirOf(p);
  if (parent == s_.testDrive) return true;
  auto ms = cache_->snapshot();
  for (const auto& m : *ms)
    if (m.point == parent) return true;
  return false;
}

}  // namespace halvo::platform
