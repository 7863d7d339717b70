// The recycle bin on Linux: the freedesktop.org trash (version 1.0), so that
// desktop file managers and trash-cli show and restore what Halvo trashes, and
// Halvo can put back what they trashed.
//
// A file on the file system of the home trash goes there; a file on another
// fixed mount goes to that mount's top-level trash; removable and network
// mounts (and the test drive) have none. The info file is written first,
// exclusively, so two trashers never pick the same name; then the file is
// renamed in, never over anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/linux_util.h"
#include "platform/linux/trash_dirs.h"
#include "platform/platform.h"
#include "platform/trashinfo.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo::platform {

namespace {

constexpr const char* kInfoExt = ".trashinfo";
constexpr std::string_view kPartSuffix = ".halvo-part";
constexpr size_t kNameMax = 255;
constexpr int64_t kInfoMaxBytes = 64 * 1024;
constexpr int kMaxNameTries = 100000;

Err trashErr(int code) { return Err::of(std::string("could not move it to the Trash (") + std::strerror(code) + ")"); }

bool isUnderOrSame(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (path == root || root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// A folder of our own: mode 0700 when made; a real folder (not a link) owned
// by this user. Returns 0, or the reason it is not usable.
int ownDirCode(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return st.st_uid == ::getuid() ? 0 : EPERM;
}

bool ownDir(const std::string& path, bool create) { return ownDirCode(path, create) == 0; }

// $topdir/.Trash when it may hold per-user trashes: a real folder with the
// sticky bit, so no user can rename another's folder away.
bool sharedTrashValid(const std::string& topdir) {
  struct stat st {};
  if (::lstat(joinPath(topdir, ".Trash").c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::string uidText() { return std::to_string(static_cast<unsigned long>(::getuid())); }

// The trash folders of a top folder that exist and may be trusted, in the
// order they are searched.
std::vector<std::string> existingTopdirTrashes(const std::string& topdir) {
  std::vector<std::string> out;
  if (sharedTrashValid(topdir)) {
    std::string d = joinPath(joinPath(topdir, ".Trash"), uidText());
    if (ownDir(d, false)) out.push_back(d);
  }
  std::string own = joinPath(topdir, ".Trash-" + uidText());
  if (ownDir(own, false)) out.push_back(own);
  return out;
}

// The nearest existing ancestor of a path (the path itself when it exists).
std::string nearestExisting(std::string p) {
  for (int i = 0; i < 4096; ++i) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return p;
    std::string up = dirOf(p);
    if (up == p) break;
    p = up;
  }
  return "/";
}

bool deviceOf(const std::string& path, dev_t& dev, bool follow) {
  struct stat st {};
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return false;
  dev = st.st_dev;
  return true;
}

// The mount point of the file system that holds an existing folder: links in
// the path are resolved first, then the path is climbed while the device stays.
std::string topdirOf(const std::string& existingDir) {
  char* real = ::realpath(existingDir.c_str(), nullptr);
  if (!real) return {};
  std::string cur = real;
  std::free(real);
  dev_t dev{};
  if (!deviceOf(cur, dev, true)) return {};
  for (int i = 0; i < 4096; ++i) {
    std::string up = dirOf(cur);
    if (up == cur) break;
    dev_t upDev{};
    if (!deviceOf(up, upDev, true) || upDev != dev) break;
    cur = up;
  }
  return cur;
}

// Cuts a name so that "<name>.<number>.trashinfo" fits in one file name,
// without splitting a UTF-8 sequence.
std::string fitName(std::string name) {
  const size_t room = kNameMax - std::strlen(kInfoExt) - 8;
  if (name.size() <= room) return name;
  name.resize(utf8CutPoint(name, room));
  return name;
}

bool writeAllFd(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// Renames without replacing; errno is left for the caller on failure.
bool renameExclusive(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag. The target lies in the user's
  // own 0700 trash folder, so checking first leaves no one else a window.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies the rest of `in` to `out` with plain reads and writes.
bool copyByReads(int in, int out) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = EIO;
        return false;
      }
      done += static_cast<size_t>(w);
    }
  }
}

// Copies `size` bytes from the start of `in` to `out`: inside the kernel
// where it can, else (two file systems it will not copy between, an old
// kernel) through plain reads and writes from where it stopped.
bool copyContent(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      left -= n;
      continue;
    }
    if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
      return false;
    // Refused, or the file ended early (it shrank): the plain copy decides.
    return copyByReads(in, out);
  }
  return true;
}

// Copies a regular file to a new path, with its mode and times, and flushes
// it; the source stays. On failure nothing is left at `to`. errno holds the
// reason.
bool copyExclusive(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int code = errno ? errno : EISDIR;
    ::close(in);
    errno = S_ISREG(st.st_mode) ? code : EISDIR;
    return false;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int code = errno;
    ::close(in);
    errno = code;
    return false;
  }
  errno = 0;
  bool ok = copyContent(in, out, st.st_size);
  int code = errno;
  if (ok && ::fchmod(out, st.st_mode & 0777) != 0) {
    ok = false;
    code = errno;
  }
  if (ok && ::fsync(out) != 0) {
    ok = false;
    code = errno;
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    code = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    errno = code ? code : EIO;
    return false;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, 0);
  return true;
}

// The temporary name a copy into the trash is written under, within the
// system's name limit.
std::string cutPartOf(const std::string& item) {
  std::string name = baseOf(item);
  const size_t room = kNameMax - kPartSuffix.size();
  if (name.size() > room) name.resize(utf8CutPoint(name, room));
  return joinPath(dirOf(item), name + std::string(kPartSuffix));
}

// Puts a file into the trash's files/ folder: a rename, or, when the trash
// lies on another device (a home trash that is a link to another disk), a
// copy and then the removal of the source, as desktop trashers do.
bool moveIntoTrash(const std::string& from, const std::string& to) {
  if (renameExclusive(from, to)) return true;
  if (errno != EXDEV) return false;
  // The copy gets its final name only when whole: a kill mid-copy leaves a
  // temporary that Undo clears, never a cut file under the item's name.
  const std::string part = cutPartOf(to);
  if (!copyExclusive(from, part)) return false;
  if (!renameExclusive(part, to)) {
    int code = errno;
    ::unlink(part.c_str());
    errno = code;
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    int code = errno;
    ::unlink(to.c_str());
    errno = code;
    return false;
  }
  return true;
}

// True when both regular files hold the same bytes.
bool sameContent(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fa < 0) return false;
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  struct stat sa {
  }, sb{};
  bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
              sa.st_size == sb.st_size;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (same) {
    ssize_t na = ::read(fa, ba.data(), ba.size());
    if (na <= 0) {
      same = na == 0 && ::read(fb, bb.data(), 1) == 0;
      break;
    }
    ssize_t got = 0;
    while (got < na) {
      ssize_t nb = ::read(fb, bb.data() + got, static_cast<size_t>(na - got));
      if (nb <= 0) break;
      got += nb;
    }
    same = got == na && std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) == 0;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// Puts a trashed item back at `p`, never over anything there: a rename, or,
// from a home trash on another disk than the file's place, a copy and then
// the removal of the item.
bool restoreItem(const std::string& item, const std::string& p) {
  if (renameNoReplace(item, p).ok()) return true;
  dev_t itemDev{}, placeDev{};
  if (!deviceOf(item, itemDev, false) || !deviceOf(dirOf(p), placeDev, true) || itemDev == placeDev) return false;
  // Whole before it takes the file's name, as on the way in.
  const std::string part = cutPartOf(p);
  // Left by an Undo that was killed mid-copy: one Undo runs at a time, so no
  // one else is writing it.
  if (lstatPath(part).isFile) ::unlink(part.c_str());
  if (!copyExclusive(item, part)) return false;
  if (!renameExclusive(part, p)) {
    ::unlink(part.c_str());
    return false;
  }
  if (::unlink(item.c_str()) != 0) {
    ::unlink(p.c_str());
    return false;
  }
  return true;
}

// Sends an existing path into a trash folder (whose files/ and info/ exist);
// *item receives the item's path there.
Err trashInto(const std::string& abs, const std::string& trash, std::string* item) {
  const std::string infoDir = joinPath(trash, "info");
  const std::string filesDir = joinPath(trash, "files");
  LocalTime t = localTime(nowMillis());
  const std::string info = formatTrashInfo(abs, t.year, t.month, t.day, t.hour, t.minute, t.second);
  const std::string base = fitName(baseOf(abs));
  for (int n = 1; n <= kMaxNameTries; ++n) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    std::string infoPath = joinPath(infoDir, name + kInfoExt);
    if (lstatPath(infoPath).exists) continue;
    // The info file is written whole under a temporary name and only then
    // takes its name: a removal killed midway must not leave an empty
    // ".trashinfo" that every trash reader lists and no Undo can match.
    const std::string part = cutPartOf(infoPath);
    // Left by a killed removal: one batch runs at a time, so no one else writes it.
    if (lstatPath(part).isFile) ::unlink(part.c_str());
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return trashErr(errno);
    bool wrote = writeAllFd(fd, info);
    int code = errno;
    if (::close(fd) != 0 && wrote) {
      wrote = false;
      code = errno;
    }
    if (!wrote) {
      ::unlink(part.c_str());
      return trashErr(code);
    }
    if (!renameExclusive(part, infoPath)) {
      code = errno;
      ::unlink(part.c_str());
      if (code == EEXIST) continue;  // taken meanwhile by another trasher
      return trashErr(code);
    }
    if (moveIntoTrash(abs, joinPath(filesDir, name))) {
      if (item) *item = joinPath(filesDir, name);
      return {};
    }
    code = errno;
    ::unlink(infoPath.c_str());
    if (code == EEXIST || code == ENOTEMPTY) continue;  // a leftover item without its info file
    return trashErr(code);
  }
  return trashErr(EEXIST);
}

// Makes the files/ and info/ folders of a trash; 0 or the reason.
int prepareTrash(const std::string& trash) {
  if (int c = ownDirCode(joinPath(trash, "files"), true)) return c;
  return ownDirCode(joinPath(trash, "info"), true);
}

struct Candidate {
  std::string trash;    // the trash folder
  std::string relBase;  // what relative Path values are relative to
};

}  // namespace

std::string topdirTrash(const std::string& topdir, bool create) {
  if (sharedTrashValid(topdir)) {
    std::string d = joinPath(joinPath(topdir, ".Trash"), uidText());
    if (ownDir(d, create)) return d;
  }
  std::string own = joinPath(topdir, ".Trash-" + uidText());
  if (ownDir(own, create)) return own;
  return {};
}

Err errNoRecycleBin() { return Err::of("no recycle bin on this drive", ErrKind::NoRecycleBin); }

// The home trash serves the file system that holds the home trash's place,
// its folder entry: when the user made "Trash" a link to another disk, files
// of the home file system still go there (copied across), never to a new
// top-level trash at the root of the system disk.
bool Volumes::onHomeTrashVolume(unsigned long long fileDev) const {
  const std::string& home = s_.trashHome;
  if (home.empty()) return false;
  struct stat st {};
  if (::lstat(home.c_str(), &st) != 0 && ::stat(nearestExisting(home).c_str(), &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == fileDev;
}

bool Volumes::hasRecycleBin(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok() || isUnderOrSame(abs.value, s_.testDrive)) return false;
  dev_t dev{};
  if (!deviceOf(abs.value, dev, false)) return false;
  return onHomeTrashVolume(dev) || driveKind(abs.value) == DriveKind::Fixed;
}

Err Volumes::moveToRecycleBin(const std::string& path, std::string* item) const {
  auto abs = absPath(path);
  if (!abs.ok()) return abs.err;
  const std::string& p = abs.value;
  if (isUnderOrSame(p, s_.testDrive)) return errNoRecycleBin();
  dev_t fileDev{};
  if (!deviceOf(p, fileDev, false)) return trashErr(errno);
  if (p == "/") return trashErr(EBUSY);

  std::string trash;
  const std::string& home = s_.trashHome;
  if (onHomeTrashVolume(fileDev)) {
    if (Err e = makeDirs(dirOf(home)); !e.ok()) return e;
    // The home trash may be a link the user made; only its parts must be ours.
    if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return trashErr(errno);
    if (!statPath(home).isDir) return trashErr(ENOTDIR);
    trash = home;
  } else {
    if (driveKind(p) != DriveKind::Fixed) return errNoRecycleBin();
    std::string top = topdirOf(dirOf(p));
    if (top.empty()) return errNoRecycleBin();
    trash = topdirTrash(top, true);
    // No trash folder can be made on this mount: it has no recycle bin.
    if (trash.empty()) return errNoRecycleBin();
  }
  if (int code = prepareTrash(trash)) return trashErr(code);
  if (Err e = trashInto(p, trash, item); !e.ok()) return e;
  if (lstatPath(p).exists) return Err::of("file is still there (maybe open in another program)");
  return {};
}

namespace {

struct Trashed {
  std::string info, item;  // empty when nothing was found
};

struct TrashRecord {
  int64_t deletedAt = 0;
  std::string info, item;
};

// The original path an info file records, made absolute.
std::string originalPath(const TrashInfo& ti, const Candidate& c) {
  return isAbs(ti.path) ? cleanPath(ti.path) : joinPath(c.relBase, ti.path);
}

class TrashView final : public RecycleBinView {
 public:
  explicit TrashView(std::string trashHome) : home_(std::move(trashHome)) {}

  Err restore(const std::string& path, const std::string& item) override {
    auto abs = absPath(path);
    if (!abs.ok()) return abs.err;
    const std::string& p = abs.value;
    Trashed t = find(p, item);
    if (lstatPath(p).exists) {
      // Copied into the trash and killed before the original went: the same
      // bytes are still in place, so the trash's copy is the extra one.
      if (!t.item.empty() && sameContent(t.item, p) && ::unlink(t.item.c_str()) == 0) {
        (void)removeFile(t.info);
        return {};
      }
      return Err::of("a file with that name is already there", ErrKind::Exists);
    }
    if (t.item.empty()) return Err::of("not found in the Trash; restore it from the Trash", ErrKind::NotFound);
    if (!makeDirs(dirOf(p)).ok() || !restoreItem(t.item, p))
      return Err::of("could not restore it; restore it from the Trash");
    (void)removeFile(t.info);
    return {};
  }

  void dropCut(const std::string& path) override {
    auto abs = absPath(path);
    if (!abs.ok() || !lstatPath(abs.value).isFile) return;
    for (const auto& c : trashesFor(abs.value)) {
      const auto& idx = indexOf(c);
      auto it = idx.find(abs.value);
      if (it == idx.end()) continue;
      for (const auto& r : it->second) {
        if (lstatPath(r.item).exists) continue;
        (void)removeFile(cutPartOf(r.item));
        (void)removeFile(r.info);
      }
    }
    // Info files cut while being written: temporaries that only Halvo's own
    // removals write, and none of those runs while Undo does.
    for (const auto& c : trashesFor(abs.value)) {
      (void)indexOf(c);
      auto cut = cutInfos_.find(c.trash);
      if (cut == cutInfos_.end()) continue;
      for (const auto& name : cut->second) (void)removeFile(joinPath(joinPath(c.trash, "info"), name));
      cut->second.clear();
    }
  }

  bool holds(const std::string& path, const std::string& item) override {
    auto abs = absPath(path);
    return abs.ok() && !find(abs.value, item).item.empty();
  }

 private:
  // The trash folders that may hold a file removed from `p`: the home trash,
  // then those at the top of p's file system.
  const std::vector<Candidate>& trashesFor(const std::string& p) {
    const std::string dir = dirOf(p);
    auto it = trashes_.find(dir);
    if (it != trashes_.end()) return it->second;
    std::vector<Candidate> out;
    if (!home_.empty()) out.push_back({home_, dirOf(home_)});
    if (std::string top = topdirOf(nearestExisting(dir)); !top.empty()) {
      for (auto& d : existingTopdirTrashes(top))
        if (std::none_of(out.begin(), out.end(), [&](const Candidate& c) { return c.trash == d; }))
          out.push_back({d, top});
    }
    return trashes_.emplace(dir, std::move(out)).first->second;
  }

  // Every record of a trash folder by original path, read once, in name order.
  const std::unordered_map<std::string, std::vector<TrashRecord>>& indexOf(const Candidate& c) {
    auto it = index_.find(c.trash);
    if (it != index_.end()) return it->second;
    auto& idx = index_[c.trash];
    const std::string infoDir = joinPath(c.trash, "info");
    std::vector<DirEntry> ents;
    if (!readDir(infoDir, ents, true)) return idx;
    const size_t extLen = std::strlen(kInfoExt);
    std::vector<std::string> names;
    for (const auto& e : ents) {
      if (e.type == EntryType::File && e.name.ends_with(kPartSuffix)) cutInfos_[c.trash].push_back(e.name);
      if (e.type != EntryType::File || !e.infoOk || e.size > kInfoMaxBytes) continue;
      if (e.name.size() <= extLen || e.name.compare(e.name.size() - extLen, extLen, kInfoExt) != 0) continue;
      names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    const std::string filesDir = joinPath(c.trash, "files");
    for (const auto& name : names) {
      std::string infoPath = joinPath(infoDir, name);
      auto text = readFile(infoPath);
      if (!text.ok()) continue;
      TrashInfo ti = parseTrashInfo(text.value);
      if (!ti.ok) continue;
      idx[originalPath(ti, c)].push_back(
          {ti.deletedAt, std::move(infoPath), joinPath(filesDir, name.substr(0, name.size() - extLen))});
    }
    return idx;
  }

  // The named item when its record says it came from `p`; without a name,
  // the newest item of `p` (the first in name order on equal times).
  Trashed find(const std::string& p, const std::string& item) {
    const auto& trashes = trashesFor(p);
    if (!item.empty()) {
      for (const auto& c : trashes) {
        if (dirOf(item) != joinPath(c.trash, "files")) continue;
        std::string info = joinPath(joinPath(c.trash, "info"), baseOf(item) + kInfoExt);
        if (statPath(info).size > kInfoMaxBytes) return {};
        auto text = readFile(info);
        if (!text.ok()) return {};
        TrashInfo ti = parseTrashInfo(text.value);
        // Linux file systems tell "Report.txt" from "report.txt": only the
        // exact path is this file.
        // Halvo trashes regular files only: anything else under the name is
        // not what the journal recorded.
        if (!ti.ok || originalPath(ti, c) != p || !lstatPath(item).isFile) return {};
        return {info, item};
      }
      return {};
    }
    int64_t bestAt = -1;
    Trashed best;
    for (const auto& c : trashes) {
      const auto& idx = indexOf(c);
      auto it = idx.find(p);
      if (it == idx.end()) continue;
      for (const auto& r : it->second) {
        if (r.deletedAt <= bestAt) continue;
        if (!lstatPath(r.item).exists) continue;  // restored since, or an info file left without its item
        bestAt = r.deletedAt;
        best = {r.info, r.item};
      }
    }
    return best;
  }

  std::string home_;
  std::unordered_map<std::string, std::vector<Candidate>> trashes_;     // folder -> its trashes
  std::unordered_map<std::string, std::vector<std::string>> cutInfos_;  // trash -> info temporaries found
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<TrashRecord>>> index_;
};

}  // namespace

std::unique_ptr<RecycleBinView> Volumes::recycleBinView() const { return std::make_unique<TrashView>(s_.trashHome); }

bool Volumes::inRecycleBin(const std::string& path) const { return recycleBinView()->holds(path, {}); }

Err Volumes::restoreFromRecycleBin(const std::string& path) const { return recycleBinView()->restore(path, {}); }

}  // namespace halvo::platform
