// Session and process operations on Windows.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/windows/win_util.h"
#include "util/paths.h"

namespace halvo::platform {

namespace {

// An environment variable as UTF-8; empty when unset.
std::string envVar(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return toUtf8(v);
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* p = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) out = toUtf8(p);
  CoTaskMemFree(p);
  return out;
}

std::string homeDir() {
  if (std::string h = envVar(L"USERPROFILE"); !h.empty()) return h;
  std::string drive = envVar(L"HOMEDRIVE"), path = envVar(L"HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  return knownFolder(FOLDERID_Profile);
}

}  // namespace

Environment readEnvironment() {
  Environment env;
  env.home = homeDir();
  if (std::string l = envVar(L"LOCALAPPDATA"); !l.empty()) {
    env.dataDir = joinPath(l, "Halvo");
  } else if (!env.home.empty()) {
    env.dataDir = joinPath(env.home, "Halvo");
  }
  if (std::string t = envVar(L"HALVO_TEST_DRIVE"); !t.empty()) {
    auto abs = absPath(t);
    env.testDrive = abs.ok() ? abs.value : cleanPath(t);
  }
  std::string test = envVar(L"HALVO_TEST");
  env.testMode = readTestMode(test.c_str());
  // Windows always has a desktop to show the error box on; nothing asks the
  // file manager over a message bus here.
  env.desktop = true;
  std::string plain = envVar(L"HALVO_PLAIN_READS");
  env.plainReads = readTestMode(plain.c_str());
  env.oneDrive = envVar(L"OneDrive");
  return env;
}

namespace {

// One argument quoted so that the started program's command-line parser
// gives it back unchanged.
std::wstring quoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring systemProgram(const wchar_t* dirKind, const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = dirKind[0] == L'S' ? GetSystemDirectoryW(dir, MAX_PATH) : GetWindowsDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return std::wstring(dir, n) + L"\\" + name;
}

// Starts a program from the system's own folders (never found through the
// current folder or PATH), its window hidden or shown as asked. The process
// handle comes back for the caller to wait on or close; null when it could
// not be started.
HANDLE startProgram(const std::wstring& program, const std::vector<std::wstring>& args, bool hidden) {
  std::wstring cmd = quoteArg(program);
  for (const auto& a : args) cmd += L" " + a;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = hidden ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                      &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

HANDLE startBrowser(const std::string& url) {
  return startProgram(systemProgram(L"System", L"rundll32.exe"),
                      {L"url.dll,FileProtocolHandler", quoteArg(toWide(url))}, true);
}

}  // namespace

bool openBrowser(const std::string& url) {
  HANDLE h = startBrowser(url);
  if (!h) return false;
  CloseHandle(h);
  return true;
}

bool openBrowserChecked(const std::string& url, int waitMs) {
  HandleGuard h(startBrowser(url));
  if (!h.ok()) return false;
  if (WaitForSingleObject(h.h, static_cast<DWORD>(waitMs < 0 ? 0 : waitMs)) != WAIT_OBJECT_0) return true;
  DWORD code = 0;
  return GetExitCodeProcess(h.h, &code) && code == 0;
}

std::vector<unsigned char> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  HandleGuard g(token);
  return tokenUserSid(token);
}

std::vector<unsigned char> tokenUserSid(HANDLE token) {
  DWORD n = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  if (n == 0) return {};
  std::vector<unsigned char> buf(n);
  if (!GetTokenInformation(token, TokenUser, buf.data(), n, &n)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const auto* p = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(p, p + GetLengthSid(sid));
}

namespace {

// A folder's access list set to the current user alone, with full control,
// inherited by everything made inside it, and nothing inherited from above.
Err restrictToUser(const std::string& path, const std::vector<unsigned char>& sid) {
  EXPLICIT_ACCESSW ea{};
  ea.grfAccessPermissions = GENERIC_ALL;
  ea.grfAccessMode = SET_ACCESS;
  ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
  ea.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<unsigned char*>(sid.data()));
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &ea, nullptr, &acl) != ERROR_SUCCESS) return Err::of("chmod " + path + ": no access list");
  std::wstring w = widePath(path);
  DWORD rc =
      SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  return rc == ERROR_SUCCESS ? Err{} : winErr("chmod", path, rc);
}

// True when the folder's owner is the given user.
bool ownedBy(const std::string& path, const std::vector<unsigned char>& sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring w = widePath(path);
  if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &sd) != ERROR_SUCCESS)
    return false;
  bool same = owner && EqualSid(owner, const_cast<unsigned char*>(sid.data()));
  LocalFree(sd);
  return same;
}

}  // namespace

Err makePrivateDir(const std::string& path) {
  if (path.empty()) return Err::of("mkdir: empty path");
  FileStat st = statPath(path);
  if (!st.exists) {
    if (Err e = makeDirs(dirOf(path)); !e.ok()) return e;
    if (!CreateDirectoryW(widePath(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return winErr("mkdir", path, GetLastError());
  } else if (!st.isDir) {
    return Err::of("mkdir " + path + ": not a directory");
  }
  std::vector<unsigned char> sid = currentUserSid();
  if (sid.empty()) return Err::of("chmod " + path + ": who this user is cannot be told");
  // Only our own folder is changed; another user's is left as it is.
  if (!ownedBy(path, sid)) return {};
  return restrictToUser(path, sid);
}

void revealInExplorer(const Environment&, const std::string& path) {
  std::wstring explorer = systemProgram(L"Windows", L"explorer.exe");
  std::wstring target = toWide(path);
  FileStat st = statPath(path);
  HANDLE h = st.exists && st.isDir ? startProgram(explorer, {quoteArg(target)}, false)
                                   : startProgram(explorer, {L"/select,", quoteArg(target)}, false);
  if (h) CloseHandle(h);
}

void fatal(const Environment& env, const std::string& message) {
  std::fprintf(stderr, "Halvo: %s\n", message.c_str());
  std::fflush(stderr);
  // Unattended test runs have nobody to close the box.
  if (!env.desktop || env.testMode) return;
  MessageBoxW(nullptr, toWide(message).c_str(), L"Halvo", MB_OK | MB_ICONERROR);  // style 0x10
}

void exitProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

bool stdoutIsTerminal() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

std::vector<std::string> commandArgs(int argc, char** argv) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) {
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
  }
  for (int i = 1; i < n; ++i) out.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

namespace {

// Writes the whole text to a handle: wide characters to a console, UTF-8
// bytes to a file or pipe. False when nothing could be written.
bool writeAll(HANDLE h, const std::string& text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
    std::wstring w = toWide(text);
    DWORD done = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr) != 0;
  }
  size_t off = 0;
  while (off < text.size()) {
    DWORD done = 0;
    if (!WriteFile(h, text.data() + off, static_cast<DWORD>(text.size() - off), &done, nullptr) || done == 0)
      return false;
    off += done;
  }
  return true;
}

}  // namespace

void showText(const std::string& text, bool error) {
  // Redirected, or started by a console program that handed its handles on.
  if (writeAll(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)) return;
  // A GUI program typed at a console prompt has no handles of its own, but
  // may write to the console it was started from.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    bool ok = writeAll(con, "\r\n" + text);
    if (con != INVALID_HANDLE_VALUE) CloseHandle(con);
    FreeConsole();
    if (ok) return;
  }
  // A shortcut or Run box: no console anywhere, so a box.
  MessageBoxW(nullptr, toWide(text).c_str(), L"Halvo", MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

LocalTime localTime(int64_t unixMillis) {
  FILETIME ft = millisToFileTime(unixMillis);
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&ft, &utc)) return {1970, 1, 1, 0, 0, 0, 0};
  // The zone's rules for that date, summer time included.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds};
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int cpuCount() {
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n == 0 ? 1 : static_cast<int>(n);
}

// The C runtime's heap gives its free pages back to the system.
void releaseFreedMemory() { (void)_heapmin(); }

// Large pages need a privilege that a user's account does not hold.
void preferLargePages(void*, size_t) {}

}  // namespace halvo::platform
