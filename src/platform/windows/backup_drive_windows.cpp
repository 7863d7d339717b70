// What the backup needs to know of a destination drive on Windows: whether it
// is the drive Windows runs from, its free space, and the naming and size
// rules of its file system (sticks are mostly FAT32 or exFAT, disks NTFS).
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/platform.h"
#include "platform/windows/volumes_windows.h"

namespace halvo::platform {

namespace {

// The drive Windows runs from: the SystemDrive variable, else C:, in upper case.
std::wstring systemDrive() {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = ::GetEnvironmentVariableW(L"SystemDrive", buf, MAX_PATH);
  std::wstring d = (n > 0 && n < MAX_PATH) ? std::wstring(buf, n) : std::wstring(L"C:");
  for (auto& c : d) c = static_cast<wchar_t>(std::towupper(c));
  return d;
}

// The root of the volume that holds a path, as GetVolumeInformationW takes it.
bool volumeRootOf(const std::string& path, std::wstring& root) {
  std::wstring w;
  if (!win::widePath(path, w)) return false;
  std::wstring buf(w.size() + MAX_PATH + 2, L'\0');
  if (!::GetVolumePathNameW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()))) return false;
  buf.resize(::wcsnlen(buf.c_str(), buf.size()));
  root = std::move(buf);
  return !root.empty();
}

}  // namespace

bool onSystemDrive(const std::string& path) {
  // The drive's letter and colon decide, as the user typed them or the list gave them.
  const std::wstring sys = systemDrive();
  if (path.size() < 2 || sys.size() != 2) return false;
  auto upper = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  return upper(static_cast<unsigned char>(path[0])) == sys[0] && static_cast<unsigned char>(path[1]) == sys[1];
}

int64_t freeSpace(const std::string& path) {
  const win::Kernel32& k = win::kernel32();
  std::wstring w;
  ULARGE_INTEGER freeForCaller{};
  if (!k.getDiskFreeSpaceEx || !win::widePath(path, w) ||
      !k.getDiskFreeSpaceEx(w.c_str(), &freeForCaller, nullptr, nullptr))
    return -1;
  return static_cast<int64_t>(freeForCaller.QuadPart);
}

VolumeFormat volumeFormat(const std::string& path) {
  VolumeFormat f;
  // Every file system Windows mounts keeps its naming rules.
  f.windowsNames = true;
  const win::Kernel32& k = win::kernel32();
  std::wstring root;
  if (!k.getVolumeInformation || !volumeRootOf(path, root)) return f;
  wchar_t fsName[MAX_PATH + 1] = {};
  if (!k.getVolumeInformation(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH + 1)) return f;
  f.name = win::narrow(fsName, MAX_PATH + 1);
  // FAT12, FAT16 and FAT32 keep a file's size in 32 bits.
  if (f.name == "FAT" || f.name == "FAT32") f.maxFileSize = 4294967295LL;
  return f;
}

}  // namespace halvo::platform
