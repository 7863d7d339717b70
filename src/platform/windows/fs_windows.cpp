// File-system operations on Windows. Paths arrive as UTF-8 and go to the
// wide-character calls; long absolute paths get the "\\?\" prefix.
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/windows/win_util.h"
#include "util/paths.h"

namespace halvo::platform {

// ---- paths -----------------------------------------------------------------

bool isSep(char c) { return c == '/' || c == '\\'; }

std::string volumeName(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return path.substr(0, 2);
  // \\server\share (also \\?\C: and \\.\device): the two elements after the double separator.
  if (path.size() >= 5 && isSep(path[0]) && isSep(path[1]) && !isSep(path[2])) {
    size_t i = 2;
    while (i < path.size() && !isSep(path[i])) ++i;
    if (i >= path.size() - 1 || isSep(path[i + 1])) return {};
    ++i;
    while (i < path.size() && !isSep(path[i])) ++i;
    return path.substr(0, i);
  }
  return {};
}

Result<std::string> absPath(const std::string& path) {
  if (path.find('\0') != std::string::npos || path.empty()) return Err::of("invalid argument", ErrKind::BadRequest);
  if (isAbs(path) && !volumeName(path).empty()) return cleanPath(path);
  std::wstring w = toWide(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return winErr("abs", path, GetLastError());
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return winErr("abs", path, GetLastError());
  out.resize(n);
  return cleanPath(toUtf8(out));
}

std::wstring widePath(const std::string& path) {
  // Below MAX_PATH (less room for an 8.3 name in a new folder) the plain form
  // works everywhere and keeps the system's own normalisation.
  if (path.size() < 240 || !isAbs(path)) return toWide(path);
  std::string vol = volumeName(path);
  if (vol.empty()) return toWide(path);
  std::string clean = cleanPath(path);
  for (char& c : clean)
    if (c == '/') c = '\\';
  if (clean.rfind("\\\\?\\", 0) == 0 || clean.rfind("\\\\.\\", 0) == 0) return toWide(clean);
  if (vol.size() == 2) return L"\\\\?\\" + toWide(clean);
  return L"\\\\?\\UNC\\" + toWide(std::string_view(clean).substr(2));  // \\server\share\...
}

// ---- errors and times ---------------------------------------------------------

ErrKind errKindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return ErrKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY: return ErrKind::Exists;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED: return ErrKind::Cancelled;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return ErrKind::Busy;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER: return ErrKind::BadRequest;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrKind::NoSpace;
    default: return ErrKind::Other;
  }
}

namespace {

std::string messageOf(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = toUtf8(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace

Err winErr(const char* op, const std::string& path, DWORD code) {
  std::string text = std::string(op) + (path.empty() ? "" : " " + path) + ": " + messageOf(code);
  return Err::of(text, errKindOf(code), text + " (error " + std::to_string(code) + ")");
}

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochTicks = 116444736000000000LL;

int64_t fileTimeToMillis(const FILETIME& ft) {
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kEpochTicks) / 10000;
}

FILETIME millisToFileTime(int64_t ms) {
  uint64_t ticks = static_cast<uint64_t>(ms * 10000 + kEpochTicks);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

namespace {

int64_t ticksToMillis(int64_t ticks) { return (ticks - kEpochTicks) / 10000; }
// FILETIME ticks count 100 ns; 0 is a time the file system does not keep.
int64_t ticksToNanos(int64_t ticks) { return ticks == 0 ? 0 : (ticks - kEpochTicks) * 100; }

// Symbolic links and junctions are links; other reparse points (cloud
// placeholders, deduplicated files) are the files and folders they stand for.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileStat fromHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) return {};
  FileStat f;
  f.exists = true;
  bool link = false;
  if (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    link = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) && isLinkTag(tag.ReparseTag);
  }
  f.isLink = link;
  f.isDir = !link && (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  f.isFile = !link && !f.isDir && GetFileType(h) == FILE_TYPE_DISK;
  f.size = (static_cast<int64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  f.mtimeMs = fileTimeToMillis(fi.ftLastWriteTime);
  f.id = FileId{fi.dwVolumeSerialNumber, (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow, true};
  // The change time is only in the basic information (FAT keeps none: 0).
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    f.mtimeNs = ticksToNanos(basic.LastWriteTime.QuadPart);
    f.ctimeNs = ticksToNanos(basic.ChangeTime.QuadPart);
  }
  return f;
}

// Metadata through a handle opened for its attributes only (a file another
// program holds open can still be read so); when even that is refused (the
// paging file), from the folder entry alone, without an id.
FileStat statWith(const std::string& path, bool follow) {
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  std::wstring w = widePath(path);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HandleGuard h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr));
  if (h.ok()) return fromHandle(h.h);
  WIN32_FILE_ATTRIBUTE_DATA ad{};
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &ad)) return {};
  FileStat f;
  f.exists = true;
  bool reparse = ad.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  f.isLink = reparse && !follow;
  f.isDir = !f.isLink && (ad.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  f.isFile = !f.isLink && !f.isDir;
  f.size = (static_cast<int64_t>(ad.nFileSizeHigh) << 32) | ad.nFileSizeLow;
  f.mtimeMs = fileTimeToMillis(ad.ftLastWriteTime);
  return f;
}

// The times of a folder entry: modification and change time in 100-ns ticks.
struct EntryTimes {
  int64_t write = 0;
  int64_t change = 0;
};

void fillEntry(DirEntry& de, DWORD attrs, DWORD tag, int64_t size, EntryTimes t, FileId id, bool wantInfo) {
  bool link = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(tag);
  if (link || (attrs & FILE_ATTRIBUTE_DEVICE)) {
    de.type = EntryType::Other;
  } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    de.type = EntryType::Dir;
  } else {
    de.type = EntryType::File;
    if (wantInfo) {
      de.infoOk = true;
      de.size = size;
      de.mtimeMs = ticksToMillis(t.write);
      de.mtimeNs = ticksToNanos(t.write);
      de.ctimeNs = ticksToNanos(t.change);
      de.id = id;
    }
  }
}

bool isDotName(const wchar_t* n, size_t len) {
  return (len == 1 && n[0] == L'.') || (len == 2 && n[0] == L'.' && n[1] == L'.');
}

// The listing through FindFirstFileExW, which every file system answers; it
// has no file ids.
bool readDirFind(const std::string& dir, std::vector<DirEntry>& out, bool wantInfo, bool* complete) {
  std::string pattern = dir;
  if (pattern.empty() || !isSep(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileExW(widePath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (complete) *complete = true;  // an empty drive root has not even "."
    return true;
  }
  do {
    size_t len = wcslen(fd.cFileName);
    if (isDotName(fd.cFileName, len)) continue;
    DirEntry& de = out.emplace_back();
    de.name = toUtf8(std::wstring_view(fd.cFileName, len));
    int64_t size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    int64_t write = (static_cast<int64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
    // No change time here: such entries are never taken as unchanged.
    fillEntry(de, fd.dwFileAttributes, fd.dwReserved0, size, EntryTimes{write, 0}, FileId{}, wantInfo);
  } while (FindNextFileW(h, &fd));
  if (complete) *complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(h);
  return true;
}

}  // namespace

bool readDir(const std::string& dir, std::vector<DirEntry>& out, bool wantInfo, bool* complete) {
  if (complete) *complete = false;
  if (dir.empty() || dir.find('\0') != std::string::npos) return false;
  std::string d = dir;
  if (d.size() == 2 && d[1] == ':') d += '\\';  // "C:" alone is the current folder of that drive
  HandleGuard h(CreateFileW(widePath(d).c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return false;
  BY_HANDLE_FILE_INFORMATION self{};
  if (!GetFileInformationByHandle(h.h, &self) || !(self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // One call fills a buffer with many entries, each with its size, time and
  // file id: the listing costs no call per file.
  alignas(8) static thread_local unsigned char buf[65536];
  FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(h.h, cls, buf, sizeof buf)) {
      DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) {
        if (complete) *complete = true;
        return true;
      }
      // A file system that cannot list by handle: list by name instead.
      if (cls == FileIdBothDirectoryRestartInfo) return readDirFind(d, out, wantInfo, complete);
      return true;  // an error part way: keep what was read
    }
    cls = FileIdBothDirectoryInfo;
    for (size_t off = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + off);
      size_t len = e->FileNameLength / sizeof(wchar_t);
      if (!isDotName(e->FileName, len)) {
        DirEntry& de = out.emplace_back();
        de.name = toUtf8(std::wstring_view(e->FileName, len));
        // With the reparse-point bit set, EaSize holds the reparse tag.
        FileId id{self.dwVolumeSerialNumber, static_cast<uint64_t>(e->FileId.QuadPart), e->FileId.QuadPart != 0};
        fillEntry(de, e->FileAttributes, e->EaSize, e->EndOfFile.QuadPart,
                  EntryTimes{e->LastWriteTime.QuadPart, e->ChangeTime.QuadPart}, id, wantInfo);
      }
      if (e->NextEntryOffset == 0) break;
      off += e->NextEntryOffset;
    }
  }
}

FileStat lstatPath(const std::string& path) { return statWith(path, false); }

FileStat statPath(const std::string& path) { return statWith(path, true); }

Result<std::string> realPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return Err::of("realpath: invalid path", ErrKind::BadRequest);
  HandleGuard h(CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return winErr("realpath", path, GetLastError());
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return winErr("realpath", path, GetLastError());
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  std::string r = toUtf8(out);
  if (r.rfind("\\\\?\\UNC\\", 0) == 0) {
    r = "\\\\" + r.substr(8);
  } else if (r.rfind("\\\\?\\", 0) == 0) {
    r = r.substr(4);
  }
  return cleanPath(r);
}

Err makeDirs(const std::string& path) {
  if (path.empty()) return Err::of("mkdir: empty path");
  FileStat st = statPath(path);
  if (st.exists) {
    if (st.isDir) return {};
    return Err::of("mkdir " + path + ": not a directory");
  }
  std::string parent = dirOf(path);
  if (parent != path) {
    if (Err e = makeDirs(parent); !e.ok()) return e;
  }
  if (!CreateDirectoryW(widePath(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return winErr("mkdir", path, GetLastError());
  return {};
}

Err renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target
  // itself, and without MOVEFILE_COPY_ALLOWED it never copies to another volume.
  if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
    return Err::of("a file with that name is already there", ErrKind::Exists);
  std::string text = "rename " + from + " " + to + ": " + messageOf(code);
  return Err::of(text, errKindOf(code), text + " (error " + std::to_string(code) + ")");
}

Err replaceFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return winErr("rename", from, GetLastError());
  return {};
}

Err removeFile(const std::string& path) {
  std::wstring w = widePath(path);
  if (DeleteFileW(w.c_str())) return {};
  DWORD code = GetLastError();
  // A read-only file is removed as on other systems: the attribute guards
  // against writing, and the folder's rights decide about removal.
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
      !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    if (SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
      if (DeleteFileW(w.c_str())) return {};
      code = GetLastError();
      SetFileAttributesW(w.c_str(), attrs);  // not removed after all: as it was
    }
  }
  return winErr("remove", path, code);
}

Err removeDir(const std::string& path) {
  if (!RemoveDirectoryW(widePath(path).c_str())) return winErr("remove", path, GetLastError());
  return {};
}

Err setFileTimes(const std::string& path, int64_t mtimeMs) {
  HandleGuard h(CreateFileW(widePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return winErr("chtimes", path, GetLastError());
  FILETIME ft = millisToFileTime(mtimeMs);
  if (!SetFileTime(h.h, nullptr, &ft, &ft)) return winErr("chtimes", path, GetLastError());
  return {};
}

// ---- File ----

File::~File() {
  if (fd_ != kNoHandle) CloseHandle(fd_);
}
File::File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = kNoHandle; }
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ != kNoHandle) CloseHandle(fd_);
    fd_ = o.fd_;
    o.fd_ = kNoHandle;
  }
  return *this;
}

namespace {

Err ioErr(const char* op, DWORD code) { return winErr(op, "", code); }

// Other programs may read, write, rename and delete a file Halvo holds open,
// as they may on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<File> openWith(const std::string& path, DWORD access, DWORD disposition, int mode, DWORD flags, const char* op) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return Err::of(std::string(op) + " " + path + ": invalid argument", ErrKind::BadRequest);
  // Only the owner-write bit means something here: without it the file is read-only.
  DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(widePath(path).c_str(), access, kShareAll, nullptr, disposition, attrs | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winErr(op, path, GetLastError());
  return File::adopt(h);
}

}  // namespace

File File::adopt(Native h) { return File(h); }

Result<File> File::openRead(const std::string& path) {
  return openWith(path, GENERIC_READ, OPEN_EXISTING, 0644, 0, "open");
}

Result<File> File::openRegular(const std::string& path) {
  auto f = openWith(path, GENERIC_READ, OPEN_EXISTING, 0644, FILE_FLAG_OPEN_REPARSE_POINT, "open");
  if (!f.ok()) return f;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(f.value.fd_, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !isLinkTag(tag.ReparseTag)) {
    // A cloud placeholder or a deduplicated file: its content comes through
    // the system's filter, which only a normal open passes.
    f = openWith(path, GENERIC_READ, OPEN_EXISTING, 0644, 0, "open");
    if (!f.ok()) return f;
  }
  FileStat st = fromHandle(f.value.fd_);
  if (!st.exists || !st.isFile) return Err::of("open " + path + ": not a regular file", ErrKind::Other);
  return f;
}

Result<File> File::createExclusive(const std::string& path, int mode) {
  return openWith(path, GENERIC_WRITE, CREATE_NEW, mode, 0, "open");
}

Result<File> File::createTruncate(const std::string& path, int mode) {
  return openWith(path, GENERIC_WRITE, CREATE_ALWAYS, mode, 0, "open");
}

Result<File> File::openAppend(const std::string& path, int mode) {
  // Append-only access: every write lands at the end, also with several writers.
  return openWith(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, mode, 0, "open");
}

Err File::setTimes(int64_t mtimeMs) {
  FILETIME ft = millisToFileTime(mtimeMs);
  if (!SetFileTime(fd_, nullptr, &ft, &ft)) return ioErr("chtimes", GetLastError());
  return {};
}

void File::advise(Pattern) {
  // Windows takes its read-ahead hint only when a file is opened; its own
  // detection of sequential reads does the rest.
}

namespace {
constexpr DWORD kMaxChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts
}

Result<size_t> File::read(void* buf, size_t n) {
  DWORD got = 0;
  if (!ReadFile(fd_, buf, static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk), &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return size_t{0};
    return ioErr("read", code);
  }
  return static_cast<size_t>(got);
}

Result<size_t> File::readAt(void* buf, size_t n, int64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!ReadFile(fd_, buf, static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk), &got, &ov)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return size_t{0};
    return ioErr("read", code);
  }
  return static_cast<size_t>(got);
}

Err File::write(const void* buf, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t left = n - done;
    DWORD w = 0;
    if (!WriteFile(fd_, p + done, static_cast<DWORD>(left < kMaxChunk ? left : kMaxChunk), &w, nullptr)) {
      *written = done;
      return ioErr("write", GetLastError());
    }
    done += w;
  }
  *written = done;
  return {};
}

Result<FileStat> File::stat() {
  FileStat st = fromHandle(fd_);
  if (!st.exists) return ioErr("stat", GetLastError());
  return st;
}

Err File::sync() {
  if (!FlushFileBuffers(fd_)) return ioErr("sync", GetLastError());
  return {};
}

Err File::close() {
  if (fd_ == kNoHandle) return {};
  BOOL ok = CloseHandle(fd_);
  fd_ = kNoHandle;
  if (!ok) return ioErr("close", GetLastError());
  return {};
}

Err writeNewFile(const std::string& path, const std::string& text, int mode, Durability d) {
  auto f = File::createExclusive(path, mode | 0200);  // writable until written; made read-only below
  if (!f.ok()) return f.err;
  Err e = f.value.writeAll(text.data(), text.size());
  if (e.ok() && d == Durability::Synced) e = f.value.sync();
  Err closed = f.value.close();
  if (e.ok()) e = closed;
  if (e.ok() && d == Durability::Synced) e = syncDir(dirOf(path));
  if (!e.ok()) {
    (void)removeFile(path);
    return e;
  }
  if (!(mode & 0200)) SetFileAttributesW(widePath(path).c_str(), FILE_ATTRIBUTE_READONLY);
  return e;
}

Err syncDir(const std::string& path) {
  HandleGuard h(CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) {
    DWORD code = GetLastError();
    if (errKindOf(code) == ErrKind::NotFound) return winErr("open", path, code);
    return {};  // not ours to write to: the entry is as safe as the file system makes it
  }
  // NTFS journals its folder entries; a file system that cannot flush a
  // folder keeps the entry as safe as it makes it.
  (void)FlushFileBuffers(h.h);
  return {};
}

}  // namespace halvo::platform
