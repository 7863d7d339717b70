// Helpers shared by the Windows platform files only: UTF-8 at the contract,
// UTF-16 at every system call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/err.h"

namespace halvo::platform {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring toWide(std::string_view s);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view s);
// The path as the wide-character calls take it: "\\?\" in front of a long
// absolute path (beyond MAX_PATH) so that it is not cut off, with its
// separators made backslashes, as that prefix requires.
std::wstring widePath(const std::string& path);
// The kind of error a system error code stands for: the one place where
// Windows error codes become kinds.
ErrKind errKindOf(DWORD code);
// "op path: reason" from a system error code, with the kind errKindOf gives.
Err winErr(const char* op, const std::string& path, DWORD code);
// A FILETIME (100 ns since 1601) as ms since 1970, and back.
int64_t fileTimeToMillis(const FILETIME& ft);
FILETIME millisToFileTime(int64_t ms);

// The security identifier of the user this process runs as, or of the user
// a process token belongs to; empty when it cannot be read.
std::vector<unsigned char> currentUserSid();
std::vector<unsigned char> tokenUserSid(HANDLE token);

// Closes a handle on every way out.
struct HandleGuard {
  HANDLE h;
  explicit HandleGuard(HANDLE handle) : h(handle) {}
  ~HandleGuard() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  bool ok() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

}  // namespace halvo::platform
