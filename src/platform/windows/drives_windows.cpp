// Drives on Windows: the drive list with labels, kinds and space, volume roots,
// the hidden-system and reparse-point attributes, and which folders hold what
// the user removed. The kernel32 queries are loaded by name on first use.
#include <windows.h>

#include <cwchar>
#include <optional>

#include "platform/path_key.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "platform/windows/volumes_windows.h"
#include "platform/windows/win_util.h"
#include "util/paths.h"

namespace halvo::platform {

namespace win {

namespace {

template <class Fn>
void loadFn(HMODULE dll, const char* name, Fn& fn) {
  if (!dll) return;
  // GetProcAddress hands back a generic function pointer; the signature is
  // the documented one of the named function.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

Kernel32 loadKernel32() {
  Kernel32 k;
  // kernel32 is in every process from its start: nothing is searched or loaded.
  HMODULE dll = ::GetModuleHandleW(L"kernel32.dll");
  loadFn(dll, "GetLogicalDrives", k.getLogicalDrives);
  loadFn(dll, "GetDriveTypeW", k.getDriveType);
  loadFn(dll, "GetDiskFreeSpaceExW", k.getDiskFreeSpaceEx);
  loadFn(dll, "GetVolumeInformationW", k.getVolumeInformation);
  loadFn(dll, "GetFileAttributesW", k.getFileAttributes);
  return k;
}

}  // namespace

const Kernel32& kernel32() {
  static const Kernel32 k = loadKernel32();
  return k;
}

UINT driveType(const std::string& root) {
  const Kernel32& k = kernel32();
  std::wstring w;
  if (!k.getDriveType || !widePath(root, w)) return DRIVE_UNKNOWN;
  return k.getDriveType(w.c_str());
}

bool widePath(const std::string& path, std::wstring& out) {
  // A NUL would end the name early: the call would ask about another path.
  if (path.find('\0') != std::string::npos) return false;
  out = platform::widePath(path);
  return true;
}

Err errBadName() { return Err::of("the name holds a NUL character", ErrKind::BadRequest); }

std::string narrow(const wchar_t* text, size_t maxUnits) {
  return toUtf8(std::wstring_view(text, ::wcsnlen(text, maxUnits)));
}

}  // namespace win

namespace {

using win::kDriveFixed;
using win::kDriveRemote;
using win::kDriveRemovable;

DriveKind kindOfType(UINT type) {
  switch (type) {
    case kDriveRemovable: return DriveKind::Removable;
    case kDriveFixed: return DriveKind::Fixed;
    case kDriveRemote: return DriveKind::Remote;
    default: return DriveKind::Unknown;
  }
}

// A drive letter's place in the list; none for kinds that are never listed
// (CD and DVD drives, RAM disks) and for drives that cannot tell their space
// (a card reader without a card, a network drive that is not connected).
std::optional<Drive> driveAt(char letter) {
  const win::Kernel32& k = win::kernel32();
  const std::string root{letter, ':', '\\'};
  const wchar_t wroot[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  const UINT type = k.getDriveType ? k.getDriveType(wroot) : DRIVE_UNKNOWN;
  if (type != kDriveRemovable && type != kDriveFixed && type != kDriveRemote) return std::nullopt;

  ULARGE_INTEGER freeForCaller{}, totalForCaller{};
  if (!k.getDiskFreeSpaceEx || !k.getDiskFreeSpaceEx(wroot, &freeForCaller, &totalForCaller, nullptr))
    return std::nullopt;

  constexpr DWORD kLabelUnits = MAX_PATH + 1;
  wchar_t label[kLabelUnits] = {};
  if (!k.getVolumeInformation ||
      !k.getVolumeInformation(wroot, label, kLabelUnits, nullptr, nullptr, nullptr, nullptr, 0))
    label[0] = L'\0';
  std::string name = win::narrow(label, kLabelUnits);
  if (name.empty()) name = type == kDriveRemovable ? "USB drive" : "Local Disk";

  Drive d;
  d.name = name + " (" + letter + ":)";
  d.path = root;
  d.kind = kindOfType(type);
  d.free = static_cast<int64_t>(freeForCaller.QuadPart);
  d.total = static_cast<int64_t>(totalForCaller.QuadPart);
  return d;
}

// Windows names are compared without regard to case.
bool sameOrUnder(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  return lowerText(cleanPath(path)) == lowerText(cleanPath(root)) || isUnder(path, root);
}

bool isDriveLetterVolume(const std::string& vol) {
  return vol.size() == 2 && vol[1] == ':' && ((vol[0] >= 'A' && vol[0] <= 'Z') || (vol[0] >= 'a' && vol[0] <= 'z'));
}

bool isShareVolume(const std::string& vol) { return vol.size() > 2 && isSep(vol[0]) && isSep(vol[1]); }

std::string rootOfVolume(const std::string& vol) { return vol + kSep; }

bool equalsNoCaseText(const std::string& a, const std::string& b) { return lowerText(a) == lowerText(b); }

}  // namespace

// Windows keeps no mount table Halvo must cache: every query asks the system.
struct Volumes::Cache {};

Volumes::Volumes(Settings s) : s_(std::move(s)), cache_(std::make_unique<Cache>()) {}
Volumes::~Volumes() = default;

Err errNoRecycleBin() {
  static const Err e = Err::of("no recycle bin on this drive", ErrKind::NoRecycleBin);
  return e;
}

std::vector<Drive> Volumes::drives() const {
  std::vector<Drive> out;
  const win::Kernel32& k = win::kernel32();
  const DWORD mask = k.getLogicalDrives ? k.getLogicalDrives() : 0;
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (DWORD{1} << i))) continue;
    if (auto d = driveAt(static_cast<char>('A' + i))) out.push_back(std::move(*d));
  }
  return out;
}

DriveKind Volumes::driveKind(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return DriveKind::Unknown;
  if (sameOrUnder(abs.value, s_.testDrive)) return DriveKind::Removable;
  const std::string vol = volumeName(abs.value);
  if (isDriveLetterVolume(vol)) return kindOfType(win::driveType(rootOfVolume(vol)));
  if (isShareVolume(vol)) return DriveKind::Remote;
  return DriveKind::Unknown;
}

std::string Volumes::volumeRoot(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok()) return {};
  if (sameOrUnder(abs.value, s_.testDrive)) return s_.testDrive;
  const std::string vol = volumeName(abs.value);
  return vol.empty() ? std::string() : rootOfVolume(vol);
}

bool Volumes::isHiddenSystem(const std::string& path) const {
  const win::Kernel32& k = win::kernel32();
  std::wstring w;
  if (!k.getFileAttributes || !win::widePath(path, w)) return false;
  const DWORD a = k.getFileAttributes(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (a & kHiddenSystem) == kHiddenSystem;
}

bool Volumes::isRemovedFilesFolder(const std::string& path) const {
  // Asked for every folder of a scan: the name decides cheaply first.
  const std::string name = lowerText(baseOf(path));
  if (name != "halvo duplicates" && name != "halvo trash" && name != "$recycle.bin") return false;
  auto abs = absPath(path);
  if (!abs.ok()) return false;
  // Only at the top of a volume: a user's own folder of that name deeper down is theirs.
  const std::string parent = dirOf(abs.value);
  if (!s_.testDrive.empty() && equalsNoCaseText(cleanPath(parent), cleanPath(s_.testDrive))) return true;
  const std::string vol = volumeName(abs.value);
  return !vol.empty() && equalsNoCaseText(parent, rootOfVolume(vol));
}

bool Volumes::hasRecycleBin(const std::string& path) const {
  auto abs = absPath(path);
  if (!abs.ok() || sameOrUnder(abs.value, s_.testDrive)) return false;
  const std::string vol = volumeName(abs.value);
  return isDriveLetterVolume(vol) && win::driveType(rootOfVolume(vol)) == kDriveFixed;
}

}  // namespace halvo::platform
