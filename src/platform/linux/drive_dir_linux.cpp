// Folders on a drive someone else may have prepared, on Linux: each held as
// a descriptor, every element below it opened with O_NOFOLLOW (or resolved by
// openat2 with every link refused), files created with O_EXCL, renamed and
// removed relative to the folder's descriptor: no path is looked up again
// from the top, so a link put in place meanwhile is never followed either.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace halvo::platform {

namespace {

// The elements of a relative path; false for "..", an absolute path or a NUL.
bool splitRel(const std::string& rel, std::vector<std::string>& out) {
  if (rel.find('\0') != std::string::npos || (!rel.empty() && rel[0] == '/')) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string el = rel.substr(start, end - start);
    if (el == "..") return false;
    if (!el.empty() && el != ".") out.push_back(std::move(el));
    start = end + 1;
  }
  return true;
}

std::string joined(const std::string& a, const std::string& b) {
  return a.empty() || a.back() == '/' ? a + b : a + "/" + b;
}

FileStat statOf(const struct stat& st) {
  FileStat f;
  f.exists = true;
  f.isDir = S_ISDIR(st.st_mode);
  f.isFile = S_ISREG(st.st_mode);
  f.size = st.st_size;
  f.mtimeMs = toMillis(st.st_mtim);
  f.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
  return f;
}

Err badRel(const std::string& rel) { return Err::of("not a path inside the drive: " + rel, ErrKind::BadRequest); }

bool isLinkAt(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the folder `name` of dir without following a link, making it first
// when asked. -1 with the error set when it cannot.
int openFolderAt(int dir, const std::string& name, const std::string& shown, bool create, Err& err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    int code = errno;
    if (code == ELOOP || ((code == ENOTDIR || code == ENOENT) && isLinkAt(dir, name))) {
      err = linkOnDrive(shown);
      return -1;
    }
    if (code != ENOENT || !create || attempt > 0) {
      err = sysErr("open", shown, code);
      return -1;
    }
    if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
      err = sysErr("mkdir", shown, errno);
      return -1;
    }
  }
  err = sysErr("open", shown, ENOENT);
  return -1;
}

// Walks the elements down from dir (which stays open), each without
// following a link; the last folder's descriptor (a new one), or -1.
int walkDown(int dir, const std::string& base, const std::vector<std::string>& els, size_t n, bool create,
             std::string& shown, Err& err) {
  int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    err = sysErr("open", base, errno);
    return -1;
  }
  shown = base;
  for (size_t i = 0; i < n; ++i) {
    shown = joined(shown, els[i]);
    int next = openFolderAt(fd, els[i], shown, create, err);
    ::close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

}  // namespace

Err linkOnDrive(const std::string& path) {
  return Err::of("\"" + path + "\" on the drive is a link: a backup writes nothing through links", ErrKind::Link);
}

DriveDir::~DriveDir() {
  if (fd_ >= 0) ::close(fd_);
}
DriveDir::DriveDir(DriveDir&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }
DriveDir& DriveDir::operator=(DriveDir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Result<DriveDir> DriveDir::open(const std::string& base, const std::string& rel, bool create) {
  if (base.find('\0') != std::string::npos) return badRel(base);
  DriveDir top;
  top.fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top.fd_ < 0) return sysErr("open", base, errno);
  top.path_ = base;
  return top.sub(rel, create);
}

Result<DriveDir> DriveDir::sub(const std::string& rel, bool create) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els)) return badRel(rel);
  DriveDir d;
  Err err;
  d.fd_ = walkDown(fd_, path_, els, els.size(), create, d.path_, err);
  if (d.fd_ < 0) return err;
  return d;
}

Result<File> DriveDir::createExclusive(const std::string& name, int mode) const {
  const std::string shown = joined(path_, name);
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return badRel(name);
  // O_EXCL never follows a link: a link in the name's place fails as "exists".
  int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return sysErr("open", shown, errno);
  return File::adopt(fd);
}

Result<File> DriveDir::openRead(const std::string& rel) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els) || els.empty()) return badRel(rel);
  std::string shown;
  Err err;
  int dir = walkDown(fd_, path_, els, els.size() - 1, false, shown, err);
  if (dir < 0) return err;
  shown = joined(shown, els.back());
  int fd = ::openat(dir, els.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  int code = errno;
  ::close(dir);
  if (fd < 0) return code == ELOOP ? linkOnDrive(shown) : sysErr("open", shown, code);
  File f = File::adopt(fd);
  auto st = f.stat();
  if (!st.ok()) return st.err;
  if (!st.value.isFile) return Err::of("open " + shown + ": not a regular file");
  return f;
}

FileStat DriveDir::stat(const std::string& rel) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els) || els.empty()) return {};
  // One call where the kernel can refuse every link on the way itself.
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, fd_, rel.c_str(), &how, sizeof how);
    if (fd >= 0) {
      struct stat st {};
      int rc = ::fstat(static_cast<int>(fd), &st);
      ::close(static_cast<int>(fd));
      if (rc != 0 || S_ISLNK(st.st_mode)) return {};
      return statOf(st);
    }
    // Kernels before 5.6 lack the call; some sandboxes refuse calls they do not know.
    if (errno != ENOSYS && errno != EPERM) return {};
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  std::string shown;
  Err err;
  int dir = walkDown(fd_, path_, els, els.size() - 1, false, shown, err);
  if (dir < 0) return {};
  struct stat st {};
  int rc = ::fstatat(dir, els.back().c_str(), &st, AT_SYMLINK_NOFOLLOW);
  ::close(dir);
  if (rc != 0 || S_ISLNK(st.st_mode)) return {};
  return statOf(st);
}

Err DriveDir::rename(const std::string& from, const std::string& to, bool replace) const {
  for (const auto* n : {&from, &to})
    if (n->empty() || n->find('/') != std::string::npos || *n == "." || *n == "..") return badRel(*n);
  const char* a = from.c_str();
  const char* b = to.c_str();
  if (replace) {
    if (::renameat(fd_, a, fd_, b) == 0) return {};
    return sysErr("rename", joined(path_, from), errno);
  }
  if (::renameat2(fd_, a, fd_, b, RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  if (code == EEXIST) return Err::of("a file with that name is already there", ErrKind::Exists);
  // FUSE file systems (exFAT and FAT sticks) may refuse the flag: a hard link
  // never replaces; without hard links, check and rename.
  if (code == EINVAL || code == ENOSYS || code == EPERM || code == EOPNOTSUPP) {
    if (::linkat(fd_, a, fd_, b, 0) == 0) {
      if (::unlinkat(fd_, a, 0) == 0) return {};
      int c2 = errno;
      ::unlinkat(fd_, b, 0);
      return sysErr("rename", joined(path_, from), c2);
    }
    if (errno == EEXIST) return Err::of("a file with that name is already there", ErrKind::Exists);
    code = errno;
    if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS) {
      struct stat st {};
      if (::fstatat(fd_, b, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Err::of("a file with that name is already there", ErrKind::Exists);
      if (::renameat(fd_, a, fd_, b) == 0) return {};
      code = errno;
    }
  }
  return sysErr("rename", joined(path_, from), code);
}

Err DriveDir::remove(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return badRel(name);
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return sysErr("remove", joined(path_, name), errno);
  return {};
}

Err DriveDir::sync() const {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return sysErr("sync", path_, errno);
  return {};
}

}  // namespace halvo::platform
