// What the Windows volume, Recycle Bin and backup-drive files share: the
// kernel32 functions they load by name, and paths in the form the wide calls
// take. Included only by files of this folder.
#pragma once

#include <windows.h>

#include <string>

#include "util/err.h"

namespace halvo::platform::win {

// The drive and attribute queries of kernel32, looked up by name on first use
// (never unloaded). A function the system lacks stays null; callers then act
// as if the call failed.
struct Kernel32 {
  DWORD(WINAPI* getLogicalDrives)() = nullptr;
  UINT(WINAPI* getDriveType)(LPCWSTR root) = nullptr;
  BOOL(WINAPI* getDiskFreeSpaceEx)
  (LPCWSTR dir, PULARGE_INTEGER freeForCaller, PULARGE_INTEGER totalForCaller, PULARGE_INTEGER totalFree) = nullptr;
  BOOL(WINAPI* getVolumeInformation)
  (LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent, LPDWORD flags, LPWSTR fsName,
   DWORD fsNameSize) = nullptr;
  DWORD(WINAPI* getFileAttributes)(LPCWSTR path) = nullptr;
};
const Kernel32& kernel32();

// Windows drive types the program tells apart.
inline constexpr UINT kDriveRemovable = 2;
inline constexpr UINT kDriveFixed = 3;
inline constexpr UINT kDriveRemote = 4;

// The drive type GetDriveTypeW gives for a drive root such as "E:\"
// (DRIVE_UNKNOWN, 0, when it cannot be asked).
UINT driveType(const std::string& root);

// The UTF-8 path as a zero-terminated wide text, in the long form where it
// needs one (platform::widePath). False when the path holds a NUL.
bool widePath(const std::string& path, std::wstring& out);
// The error for a path that cannot be handed to Windows (it holds a NUL).
Err errBadName();

// Wide text (up to the first zero unit) as UTF-8.
std::string narrow(const wchar_t* text, size_t maxUnits);

}  // namespace halvo::platform::win
