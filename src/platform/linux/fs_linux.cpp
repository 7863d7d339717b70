// File-system operations on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"
#include "util/paths.h"

namespace halvo::platform {

// Any errno not listed here becomes Other. ENOTDIR counts as NotFound because a path part that is
// a file means the named entry cannot exist, and ENOTEMPTY counts as Exists because a folder still
// holding entries blocks the operation.
ErrKind errKindOf(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return ErrKind::NotFound;
    case EEXIST:
    case ENOTEMPTY: return ErrKind::Exists;
    case ECANCELED: return ErrKind::Cancelled;
    case EBUSY:
    case ETXTBSY: return ErrKind::Busy;
    case EINVAL:
    case ENAMETOOLONG: return ErrKind::BadRequest;
    case ENOSPC:
    case EDQUOT: return ErrKind::NoSpace;
    default: return ErrKind::Other;
  }
}

// The short text is "op path: reason", and the detail adds the raw code. For example, ("open",
// "/x", ENOENT) gives "open /x: No such file or directory (errno 2)" with kind NotFound.
Err sysErr(const char* op, const std::string& path, int code) {
  std::string text = std::string(op) + " " + path + ": " + std::strerror(code);
  return Err::of(text, errKindOf(code), text + " (errno " + std::to_string(code) + ")");
}

// Truncates below the millisecond. For example, tv_sec 5 with tv_nsec 1999999 gives 5001.
int64_t toMillis(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000; }

int64_t toNanos(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

namespace {

// Device and inode together name one file across all mounted file systems, so hard links to the
// same file get equal ids.
FileId idOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Only successful stat results reach here, so exists is always true. The failure paths return a
// default FileStat instead. isLink can be true only for lstat results, because stat follows links.
FileStat fromStat(const struct stat& st) {
  FileStat f;
  f.exists = true;
  f.isDir = S_ISDIR(st.st_mode);
  f.isFile = S_ISREG(st.st_mode);
  f.isLink = S_ISLNK(st.st_mode);
  f.size = st.st_size;
  f.mtimeMs = toMillis(st.st_mtim);
  f.mtimeNs = toNanos(st.st_mtim);
  f.ctimeNs = toNanos(st.st_ctim);
  f.id = idOf(st);
  return f;
}

}  // namespace

namespace {
// Closes a descriptor on every way out.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

// Entries are appended to out, which is not cleared. The return value is true even when getdents64
// fails part way; only *complete (true only after a clean end of directory) tells a full listing
// from a partial one.
bool readDir(const std::string& dir, std::vector<DirEntry>& out, bool wantInfo, bool* complete) {
  if (complete) *complete = false;
  // A name with a NUL in it would open a shorter, different path.
  if (dir.find('\0') != std::string::npos) return false;
  FdGuard g{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (g.fd < 0) return false;
  // getdents64 straight into a buffer on the stack: the listing is the hot
  // path of every scan, and DIR streams cost an allocation and two more calls.
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    ssize_t n = ::getdents64(g.fd, buf, sizeof buf);
    if (n <= 0) {  // end, or an error part way: keep what was read
      if (n == 0 && complete) *complete = true;
      break;
    }
    // Records have variable length, so each step advances by d_reclen rather than by a fixed size.
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
      off += e->d_reclen;
      const char* nm = e->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      DirEntry& de = out.emplace_back();
      de.name = nm;
      unsigned char t = e->d_type;
      struct stat st {};
      bool statted = false;
      // A stat is made only when the file system gave no type or when file info is wanted. Not
      // following links keeps a symlink from being reported as its target. A failed stat leaves
      // the type unknown, and the entry is then neither Dir nor File.
      if (t == DT_UNKNOWN || (t == DT_REG && wantInfo)) {
        if (::fstatat(g.fd, nm, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          statted = true;
          // Every type other than a folder or a regular file, including sockets and pipes, is
          // folded into DT_LNK. Those entries therefore never get the File type.
          t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
      }
      if (t == DT_DIR) {
        de.type = EntryType::Dir;
      } else if (t == DT_REG) {
        de.type = EntryType::File;
        if (statted) {
          de.infoOk = true;
          de.size = st.st_size;
          de.mtimeMs = toMillis(st.st_mtim);
          de.mtimeNs = toNanos(st.st_mtim);
          de.ctimeNs = toNanos(st.st_ctim);
          de.id = idOf(st);
        }
      }
    }
  }
  return true;
}

// Describes a symlink itself rather than its target. A failed call gives a default FileStat.
FileStat lstatPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return fromStat(st);
}

// Follows symlinks, so isLink is never set here.
FileStat statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return fromStat(st);
}

Result<std::string> realPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Err::of("realpath: invalid path", ErrKind::BadRequest);
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return sysErr("realpath", path, errno);
  std::string out(r);
  std::free(r);
  return out;
}

// Climbs by recursion until dirOf returns its own input, then creates folders from the outermost
// inward. An existing folder is success, and EEXIST from mkdir is also accepted in case another
// process created the folder between the stat and the mkdir.
Err makeDirs(const std::string& path) {
  if (path.empty()) return Err::of("mkdir: empty path");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Err::of("mkdir " + path + ": not a directory");
  }
  std::string parent = dirOf(path);
  if (parent != path) {
    if (Err e = makeDirs(parent); !e.ok()) return e;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return sysErr("mkdir", path, errno);
  return {};
}

// Tries three ways in order: an atomic no-replace rename, then link plus unlink, then check plus
// rename. Each fallback runs only when the file system rejects the previous way.
Err renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  if (code == EEXIST) return Err::of("a file with that name is already there", ErrKind::Exists);
  // FUSE file systems (exFAT and FAT sticks) may answer the flag with EPERM.
  if (code == EINVAL || code == ENOSYS || code == EPERM || code == EOPNOTSUPP) {
    // File systems without the no-replace flag: check, then link+unlink so an
    // existing target is never replaced.
    if (::link(from.c_str(), to.c_str()) == 0) {
      // The link worked but the old name could not be removed, so the new link is dropped to leave
      // a single name, and the unlink error is reported.
      if (::unlink(from.c_str()) == 0) return {};
      int c2 = errno;
      ::unlink(to.c_str());
      return sysErr("rename", from, c2);
    }
    // This errno is still the one set by the failed link, since nothing has run in between.
    if (errno == EEXIST) return Err::of("a file with that name is already there", ErrKind::Exists);
    code = errno;
    if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS) {
      // No hard links either (FAT, exFAT): check, then rename. Only a name
      // made by someone else between the two steps could be replaced.
      struct stat st {};
      if (::lstat(to.c_str(), &st) == 0) return Err::of("a file with that name is already there", ErrKind::Exists);
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      code = errno;
    }
  }
  // Reached for any failure the fallbacks did not settle, with the last errno seen.
  std::string text = "rename " + from + " " + to + ": " + std::strerror(code);
  return Err::of(text, errKindOf(code), text + " (errno " + std::to_string(code) + ")");
}

// Unlike renameNoReplace, this replaces an existing target.
Err replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysErr("rename", from, errno);
  return {};
}

Err removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysErr("remove", path, errno);
  return {};
}

Err removeDir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return sysErr("remove", path, errno);
  return {};
}

// Sets both access and modification time to the same value, and changes a symlink itself rather
// than its target. For negative times, -1500 ms first gives sec -1 and nsec -500000000, which is
// then normalized to sec -2 and nsec 500000000.
Err setFileTimes(const std::string& path, int64_t mtimeMs) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(mtimeMs / 1000);
  ts[0].tv_nsec = static_cast<long>((mtimeMs % 1000) * 1000000);
  if (ts[0].tv_nsec < 0) {
    ts[0].tv_nsec += 1000000000;
    ts[0].tv_sec -= 1;
  }
  ts[1] = ts[0];
  if (::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return sysErr("chtimes", path, errno);
  return {};
}

// ---- File ----

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}
// The moved-from File holds -1, so its destructor closes nothing.
File::File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

namespace {
// Like sysErr but with no path, for calls on an already open descriptor.
Err ioErr(const char* op, int code) {
  std::string text = std::string(op) + ": " + std::strerror(code);
  return Err::of(text, errKindOf(code), text + " (errno " + std::to_string(code) + ")");
}

Result<File> openWith(const std::string& path, int flags, int mode, const char* op) {
  if (path.find('\0') != std::string::npos)
    return Err::of(std::string(op) + " " + path + ": invalid argument", ErrKind::BadRequest);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return sysErr(op, path, errno);
  return File::adopt(fd);
}
}  // namespace

File File::adopt(Native fd) { return File(fd); }

Result<File> File::openRead(const std::string& path) { return openWith(path, O_RDONLY, 0, "open"); }

// O_NOFOLLOW refuses a symlink as the last path element. O_NONBLOCK is cleared once the file is
// known to be regular, so later reads block as usual.
Result<File> File::openRegular(const std::string& path) {
  // Non-blocking, so a pipe put in a file's place cannot stall the open.
  auto f = openWith(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, "open");
  if (!f.ok()) return f;
  struct stat st {};
  if (::fstat(f.value.fd_, &st) != 0) return sysErr("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Err::of("open " + path + ": not a regular file", ErrKind::Other);
  int flags = ::fcntl(f.value.fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(f.value.fd_, F_SETFL, flags & ~O_NONBLOCK);
  return f;
}
Result<File> File::createExclusive(const std::string& path, int mode) {
  return openWith(path, O_WRONLY | O_CREAT | O_EXCL, mode, "open");
}
Result<File> File::createTruncate(const std::string& path, int mode) {
  return openWith(path, O_WRONLY | O_CREAT | O_TRUNC, mode, "open");
}
Result<File> File::openAppend(const std::string& path, int mode) {
  return openWith(path, O_WRONLY | O_CREAT | O_APPEND, mode, "open");
}

void File::advise(Pattern p) {
  (void)::posix_fadvise(fd_, 0, 0, p == Pattern::Random ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
}

// Retries when a signal interrupts the call. A result of 0 means end of file, and a short count is
// not an error.
Result<size_t> File::read(void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return ioErr("read", errno);
  }
}

Result<size_t> File::readAt(void* buf, size_t n, int64_t offset) {
  for (;;) {
    ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return ioErr("read", errno);
  }
}

// Loops over partial writes until all n bytes are written. On failure, *written holds the bytes
// written before the error, so written must point to valid storage.
Err File::write(const void* buf, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return ioErr("write", errno);
    }
    done += static_cast<size_t>(w);
  }
  *written = done;
  return {};
}

Result<FileStat> File::stat() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return ioErr("stat", errno);
  return fromStat(st);
}

Err File::sync() {
  if (::fsync(fd_) != 0) return ioErr("sync", errno);
  return {};
}

Err File::setTimes(int64_t mtimeMs) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(mtimeMs / 1000);
  ts[0].tv_nsec = static_cast<long>((mtimeMs % 1000) * 1000000);
  if (ts[0].tv_nsec < 0) {
    ts[0].tv_nsec += 1000000000;
    ts[0].tv_sec -= 1;
  }
  ts[1] = ts[0];
  if (::futimens(fd_, ts) != 0) return ioErr("chtimes", errno);
  return {};
}

// The descriptor is marked closed even if close fails, so the destructor never closes it a second
// time.
Err File::close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return ioErr("close", errno);
  return {};
}

// Exclusive create means an existing file is never touched. The steps run in order: write, fsync,
// close, then sync the folder so the new entry itself is durable. Any failure after creation
// removes the partly written file, and a close error is reported only when nothing failed before
// it.
Err writeNewFile(const std::string& path, const std::string& text, int mode, Durability d) {
  auto f = File::createExclusive(path, mode);
  if (!f.ok()) return f.err;
  Err e = f.value.writeAll(text.data(), text.size());
  if (e.ok() && d == Durability::Synced) e = f.value.sync();
  Err closed = f.value.close();
  if (e.ok()) e = closed;
  if (e.ok() && d == Durability::Synced) e = syncDir(dirOf(path));
  if (!e.ok()) (void)removeFile(path);
  return e;
}

// The folder is opened only to fsync its entries. errno is saved before close, because close could
// overwrite it.
Err syncDir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysErr("open", path, errno);
  int rc = ::fsync(fd);
  int code = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the entry is then as safe as they make it.
  if (rc != 0 && code != EINVAL && code != EROFS) return sysErr("sync", path, code);
  return {};
}

}  // namespace halvo::platform
