// Folders on a drive someone else may have prepared, on Windows. There are
// no folder handles to resolve names against, so every call checks each
// element below the drive folder again: a symbolic link, a junction or any
// other reparse point on the way is refused, and files are created and opened
// without following one. (A reparse point put in place between the check and
// the call is not caught; Linux's descriptors close that gap.)
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace halvo::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool splitRel(const std::string& rel, std::vector<std::string>& out) {
  if (rel.find('\0') != std::string::npos || (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) ||
      rel.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find_first_of("\\/", start);
    if (end == std::string::npos) end = rel.size();
    std::string el = rel.substr(start, end - start);
    if (el == "..") return false;
    if (!el.empty() && el != ".") out.push_back(std::move(el));
    start = end + 1;
  }
  return true;
}

std::string joined(const std::string& a, const std::string& b) {
  return a.empty() || a.back() == '\\' || a.back() == '/' ? a + b : a + "\\" + b;
}

Err badRel(const std::string& rel) { return Err::of("not a path inside the drive: " + rel, ErrKind::BadRequest); }

bool oneName(const std::string& n) {
  return !n.empty() && n.find_first_of("\\/:") == std::string::npos && n != "." && n != "..";
}

// Checks (and, when asked, makes) one folder element; ok when it is a plain folder.
Err checkFolder(const std::string& path, bool create) {
  std::wstring w = widePath(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES && create) {
    if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return winErr("mkdir", path, GetLastError());
    a = GetFileAttributesW(w.c_str());
  }
  if (a == INVALID_FILE_ATTRIBUTES) return winErr("open", path, GetLastError());
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return linkOnDrive(path);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return Err::of("open " + path + ": not a folder");
  return {};
}

// A handle's file is itself a reparse point.
bool isReparse(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

Err linkOnDrive(const std::string& path) {
  return Err::of("\"" + path + "\" on the drive is a link: a backup writes nothing through links", ErrKind::Link);
}

DriveDir::~DriveDir() = default;
DriveDir::DriveDir(DriveDir&& o) noexcept : path_(std::move(o.path_)) {}
DriveDir& DriveDir::operator=(DriveDir&& o) noexcept {
  path_ = std::move(o.path_);
  return *this;
}

Result<DriveDir> DriveDir::open(const std::string& base, const std::string& rel, bool create) {
  DWORD a = GetFileAttributesW(widePath(base).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return winErr("open", base, GetLastError());
  DriveDir top;
  top.path_ = base;
  return top.sub(rel, create);
}

Result<DriveDir> DriveDir::sub(const std::string& rel, bool create) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els)) return badRel(rel);
  DriveDir d;
  d.path_ = path_;
  for (const auto& el : els) {
    d.path_ = joined(d.path_, el);
    if (Err e = checkFolder(d.path_, create); !e.ok()) return e;
  }
  return d;
}

Result<File> DriveDir::createExclusive(const std::string& name, int mode) const {
  if (!oneName(name)) return badRel(name);
  if (Err e = checkFolder(path_, false); !e.ok() && !path_.empty()) return e;
  const std::string full = joined(path_, name);
  DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // CREATE_NEW never follows: a link in the name's place fails as "exists".
  HANDLE h = CreateFileW(widePath(full).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         attrs | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winErr("open", full, GetLastError());
  return File::adopt(h);
}

Result<File> DriveDir::openRead(const std::string& rel) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els) || els.empty()) return badRel(rel);
  std::string dir = path_;
  for (size_t i = 0; i + 1 < els.size(); ++i) {
    dir = joined(dir, els[i]);
    if (Err e = checkFolder(dir, false); !e.ok()) return e;
  }
  const std::string full = joined(dir, els.back());
  HANDLE h = CreateFileW(widePath(full).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winErr("open", full, GetLastError());
  File f = File::adopt(h);
  if (isReparse(h)) return linkOnDrive(full);
  auto st = f.stat();
  if (!st.ok()) return st.err;
  if (!st.value.isFile) return Err::of("open " + full + ": not a regular file");
  return f;
}

FileStat DriveDir::stat(const std::string& rel) const {
  std::vector<std::string> els;
  if (!splitRel(rel, els) || els.empty()) return {};
  std::string dir = path_;
  for (size_t i = 0; i + 1 < els.size(); ++i) {
    dir = joined(dir, els[i]);
    if (!checkFolder(dir, false).ok()) return {};
  }
  const std::string full = joined(dir, els.back());
  DWORD a = GetFileAttributesW(widePath(full).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
  return lstatPath(full);
}

Err DriveDir::rename(const std::string& from, const std::string& to, bool replace) const {
  if (!oneName(from) || !oneName(to)) return badRel(oneName(from) ? to : from);
  const std::string a = joined(path_, from), b = joined(path_, to);
  if (replace) return replaceFile(a, b);
  return renameNoReplace(a, b);
}

Err DriveDir::remove(const std::string& name) const {
  if (!oneName(name)) return badRel(name);
  const std::string full = joined(path_, name);
  DWORD a = GetFileAttributesW(widePath(full).c_str());
  // A junction in a file's place is removed as the folder entry it is.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) && (a & FILE_ATTRIBUTE_DIRECTORY))
    return removeDir(full);
  return removeFile(full);
}

Err DriveDir::sync() const {
  // Windows flushes a folder's entries with the files written through it.
  return {};
}

}  // namespace halvo::platform
