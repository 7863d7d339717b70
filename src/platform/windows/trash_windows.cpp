// The Windows Recycle Bin, both ways. Files go in through the shell
// (SHFileOperationW, loaded by name from shell32), so that the Recycle Bin
// shows them and Windows' own tools can put them back. Halvo puts one back
// itself by reading the drive's "$Recycle.Bin" folders directly: it finds the
// information file of the path and renames the recycled item back, never over
// anything that is already there.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/recycle_info.h"
#include "platform/text_case.h"
#include "platform/windows/volumes_windows.h"
#include "util/paths.h"

namespace halvo::platform {

namespace {

// The program's own copy of SHFILEOPSTRUCTW: the members in Windows' order,
// laid out as Windows defines the record for 64-bit processes.
struct ShFileOp {
  void* hwnd = nullptr;
  uint32_t wFunc = 0;
  const wchar_t* pFrom = nullptr;
  const wchar_t* pTo = nullptr;
  uint16_t fFlags = 0;
  int32_t fAnyOperationsAborted = 0;
  void* hNameMappings = nullptr;
  const wchar_t* lpszProgressTitle = nullptr;
};
#ifdef _WIN64
static_assert(sizeof(ShFileOp) == sizeof(SHFILEOPSTRUCTW));
static_assert(offsetof(ShFileOp, wFunc) == offsetof(SHFILEOPSTRUCTW, wFunc));
static_assert(offsetof(ShFileOp, pFrom) == offsetof(SHFILEOPSTRUCTW, pFrom));
static_assert(offsetof(ShFileOp, pTo) == offsetof(SHFILEOPSTRUCTW, pTo));
static_assert(offsetof(ShFileOp, fFlags) == offsetof(SHFILEOPSTRUCTW, fFlags));
static_assert(offsetof(ShFileOp, fAnyOperationsAborted) == offsetof(SHFILEOPSTRUCTW, fAnyOperationsAborted));
static_assert(offsetof(ShFileOp, hNameMappings) == offsetof(SHFILEOPSTRUCTW, hNameMappings));
static_assert(offsetof(ShFileOp, lpszProgressTitle) == offsetof(SHFILEOPSTRUCTW, lpszProgressTitle));
#endif

constexpr uint32_t kFoDelete = 3;
// No progress window, no confirmation, recycle rather than delete, no error
// dialog, but the shell's warning before it would delete outright instead.
constexpr uint16_t kRecycleFlags = 0x0004 | 0x0010 | 0x0040 | 0x0400 | 0x4000;

using ShFileOperationFn = int(WINAPI*)(ShFileOp*);

ShFileOperationFn shFileOperation() {
  static const ShFileOperationFn fn = [] {
    // Only from the system folder. Windows 7 without its loader update lacks
    // that flag; shell32 is a known DLL there, which is never searched for.
    HMODULE dll = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll && ::GetLastError() == ERROR_INVALID_PARAMETER) dll = ::LoadLibraryW(L"shell32.dll");
    if (!dll) return ShFileOperationFn{};
    return reinterpret_cast<ShFileOperationFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "SHFileOperationW")));
  }();
  return fn;
}

Err shellFailed(int code) {
  return Err::of("Windows could not move it to the Recycle Bin (code " + std::to_string(code) + ")");
}

// The recycled-item record files are small (a path of at most 32,767 units);
// anything much larger is not one and is not read.
constexpr int64_t kInfoMaxBytes = 1 << 20;

struct Recycled {
  std::string info, item;  // empty when nothing was found
};

// The most recently recycled item of `p` on its drive: every user folder of
// "$Recycle.Bin" in name order, each one's "$I" names in name order.
Recycled findRecycled(const std::string& p) {
  Recycled best;
  const std::string vol = volumeName(p);
  if (vol.empty()) return best;
  const std::string bin = joinPath(vol + kSep, "$Recycle.Bin");
  std::vector<DirEntry> users;
  if (!readDir(bin, users, false)) return best;
  std::vector<std::string> userNames;
  for (const auto& u : users)
    if (u.type == EntryType::Dir) userNames.push_back(u.name);
  std::sort(userNames.begin(), userNames.end());

  RestorePick pick(p);
  for (const auto& user : userNames) {
    const std::string dir = joinPath(bin, user);
    std::vector<DirEntry> ents;
    if (!readDir(dir, ents, true)) continue;  // another user's folder may not be read
    std::vector<std::string> names;
    for (const auto& e : ents)
      if (isRecycleInfoName(e.name) && e.type == EntryType::File && e.infoOk && e.size <= kInfoMaxBytes)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string info = joinPath(dir, name);
      auto bytes = readFile(info);
      if (!bytes.ok()) continue;
      if (pick.offer(bytes.value)) best = {info, joinPath(dir, recycledItemName(name))};
    }
  }
  return best;
}

}  // namespace

// The shell does not tell the name of the item a file became; `item` stays
// empty and a restore takes the newest item of the path.
Err Volumes::moveToRecycleBin(const std::string& path, std::string* /*item*/) const {
  auto abs = absPath(path);
  if (!abs.ok()) return abs.err;
  const std::string& p = abs.value;
  // Only a fixed drive with a letter has one (the test drive stands in for a stick).
  if (!hasRecycleBin(p)) return errNoRecycleBin();

  std::u16string units;
  if (!recyclePathUnits(p, units)) return win::errBadName();
  // The shell takes a list of names, each ended by a NUL, the list by an empty one.
  std::wstring from(units.begin(), units.end());
  from.push_back(L'\0');

  ShFileOp op;
  op.wFunc = kFoDelete;
  op.pFrom = from.c_str();
  op.fFlags = kRecycleFlags;
  const ShFileOperationFn fn = shFileOperation();
  if (!fn) return shellFailed(ERROR_PROC_NOT_FOUND);
  if (int rc = fn(&op); rc != 0) return shellFailed(rc);
  if (op.fAnyOperationsAborted) return Err::of("cancelled", ErrKind::Cancelled);
  if (lstatPath(p).exists) return Err::of("file is still there (maybe open in another program)");
  return {};
}

namespace {

struct RecycledRecord {
  int64_t deletedAt = 0;
  std::string path;  // the former full path as recorded
  std::string info, item;
};

// Every drive's "$Recycle.Bin" read once, on first need, its records keyed by
// their former path in lower case (the choice then compares by case folding,
// as RestorePick does).
class RecycleView final : public RecycleBinView {
 public:
  Err restore(const std::string& path, const std::string& /*item*/) override {
    auto abs = absPath(path);
    if (!abs.ok()) return abs.err;
    const std::string& p = abs.value;
    if (lstatPath(p).exists) return Err::of("a file with that name is already there", ErrKind::Exists);
    Recycled r = find(p);
    if (r.item.empty())
      return Err::of("not found in the Recycle Bin; restore it from the Recycle Bin", ErrKind::NotFound);
    if (!makeDirs(dirOf(p)).ok() || !renameNoReplace(r.item, p).ok())
      return Err::of("could not restore it; restore it from the Recycle Bin");
    (void)removeFile(r.info);
    return {};
  }

  bool holds(const std::string& path, const std::string& /*item*/) override {
    auto abs = absPath(path);
    return abs.ok() && !find(abs.value).item.empty();
  }

 private:
  const std::unordered_map<std::string, std::vector<RecycledRecord>>& indexOf(const std::string& vol) {
    auto it = index_.find(vol);
    if (it != index_.end()) return it->second;
    auto& idx = index_[vol];
    const std::string bin = joinPath(vol + kSep, "$Recycle.Bin");
    std::vector<DirEntry> users;
    if (!readDir(bin, users, false)) return idx;
    std::vector<std::string> userNames;
    for (const auto& u : users)
      if (u.type == EntryType::Dir) userNames.push_back(u.name);
    std::sort(userNames.begin(), userNames.end());
    for (const auto& user : userNames) {
      const std::string dir = joinPath(bin, user);
      std::vector<DirEntry> ents;
      if (!readDir(dir, ents, true)) continue;
      std::vector<std::string> names;
      for (const auto& e : ents)
        if (isRecycleInfoName(e.name) && e.type == EntryType::File && e.infoOk && e.size <= kInfoMaxBytes)
          names.push_back(e.name);
      std::sort(names.begin(), names.end());
      for (const auto& name : names) {
        const std::string info = joinPath(dir, name);
        auto bytes = readFile(info);
        if (!bytes.ok()) continue;
        RecycleInfo ri = parseRecycleInfo(bytes.value);
        if (!ri.ok || ri.deletedAt <= 0) continue;
        idx[lowerText(ri.path)].push_back({ri.deletedAt, ri.path, info, joinPath(dir, recycledItemName(name))});
      }
    }
    return idx;
  }

  Recycled find(const std::string& p) {
    const std::string vol = volumeName(p);
    if (vol.empty()) return {};
    const auto& idx = indexOf(vol);
    auto it = idx.find(lowerText(p));
    if (it == idx.end()) return {};
    int64_t bestAt = 0;
    Recycled best;
    for (const auto& r : it->second) {
      if (r.deletedAt <= bestAt || !equalFold(r.path, p)) continue;
      if (!lstatPath(r.item).exists) continue;  // put back since
      bestAt = r.deletedAt;
      best = {r.info, r.item};
    }
    return best;
  }

  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<RecycledRecord>>> index_;
};

}  // namespace

std::unique_ptr<RecycleBinView> Volumes::recycleBinView() const { return std::make_unique<RecycleView>(); }

bool Volumes::inRecycleBin(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return false;
  Recycled r = findRecycled(abs.value);
  return !r.item.empty() && lstatPath(r.item).exists;
}

Err Volumes::restoreFromRecycleBin(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return abs.err;
  const std::string& p = abs.value;
  if (lstatPath(p).exists) return Err::of("a file with that name is already there", ErrKind::Exists);
  Recycled r = findRecycled(p);
  if (r.item.empty())
    return Err::of("not found in the Recycle Bin; restore it from the Recycle Bin", ErrKind::NotFound);
  if (!makeDirs(dirOf(p)).ok() || !renameNoReplace(r.item, p).ok())
    return Err::of("could not restore it; restore it from the Recycle Bin");
  (void)removeFile(r.info);
  return {};
}

}  // namespace halvo::platform
