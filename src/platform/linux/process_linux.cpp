// Session and process operations on Linux.
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/console.h"
#include "platform/linux/linux_util.h"
#include "platform/linux/trash_dirs.h"
#include "platform/platform.h"
#include "util/paths.h"

extern char** environ;

namespace halvo::platform {

// Only '/' counts as a separator, so a backslash is an ordinary name character here.
bool isSep(char c) { return c == '/'; }

// Returns empty for every path, since nothing here splits a volume prefix off a path.
std::string volumeName(const std::string&) { return {}; }

// An embedded NUL is rejected because the C calls below would stop reading at it. A relative path
// is joined onto the current folder, so "a/b" run from /home/u becomes joinPath("/home/u", "a/b").
// A current folder longer than the 4096-byte buffer makes getcwd fail, and that is returned as an
// error.
Result<std::string> absPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Err::of("invalid argument");
  if (isAbs(path)) return cleanPath(path);
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return Err::of("could not read the current folder");
  return joinPath(buf, path);
}

namespace {

// Tries HOME when it is non-empty, then the user's passwd entry through the reentrant lookup.
// Returns empty when both fail, which includes an entry too large for the buffer.
std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return {};
}

bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

// A relative XDG_DATA_HOME is ignored. For example, xdg "/x" gives "/x/Trash", while xdg "rel"
// with home "/home/u" gives "/home/u/.local/share/Trash".
std::string homeTrashDir(const char* xdgDataHome, const std::string& home) {
  if (xdgDataHome && xdgDataHome[0] == '/') return joinPath(xdgDataHome, "Trash");
  if (home.empty()) return {};
  return joinPath(home, ".local/share/Trash");
}

Environment readEnvironment() {
  Environment env;
  env.home = homeDir();
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The data folder is chosen in this order: LOCALAPPDATA, then an absolute XDG_DATA_HOME, then
  // home/.local/share.
  if (const char* l = std::getenv("LOCALAPPDATA"); l && *l) {
    env.dataDir = joinPath(l, "Halvo");
  } else if (xdg && xdg[0] == '/') {
    env.dataDir = joinPath(xdg, "Halvo");
  } else {
    env.dataDir = joinPath(joinPath(env.home, ".local/share"), "Halvo");
  }
  env.trashHome = homeTrashDir(xdg, env.home);
  if (const char* t = std::getenv("HALVO_TEST_DRIVE"); t && *t) {
    auto abs = absPath(t);
    // Made absolute when the current folder can be read; otherwise only cleaned, as given.
    env.testDrive = abs.ok() ? abs.value : cleanPath(t);
  }
  env.testMode = readTestMode(std::getenv("HALVO_TEST"));
  env.desktop = isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
  env.sessionBus = isSet("DBUS_SESSION_BUS_ADDRESS");
  env.plainReads = readTestMode(std::getenv("HALVO_PLAIN_READS"));
  if (const char* od = std::getenv("OneDrive"); od && *od) env.oneDrive = od;
  return env;
}

namespace {

// Starts a program in a session of its own (no shell, arguments as a list,
// standard streams on /dev/null). Returns its process id, or -1 when it could
// not be started.
pid_t spawnProgram(const std::vector<std::string>& args) {
  // The argv pointers point into the strings in args, so args must outlive the posix_spawnp call.
  // The const_cast is only there to match the exec signature.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child calls setsid, so it leads a new session with no controlling terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp reports failure through its return value rather than errno, and pid is meaningful
  // only when rc is 0.
  return rc == 0 ? pid : -1;
}

// Reaps the child on a thread of its own so it never lingers as a zombie.
void reapLater(pid_t pid) {
  try {
    // Each child gets one detached thread that blocks in waitpid until that child exits.
    std::thread([pid] {
      int st = 0;
      waitpid(pid, &st, 0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until Halvo ends.
  }
}

// Starts a program detached and never waits for it. Returns false when it
// could not be started.
bool spawnDetached(const std::vector<std::string>& args) {
  pid_t pid = spawnProgram(args);
  if (pid < 0) return false;
  reapLater(pid);
  return true;
}

bool onPath(const char* prog) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t i = 0;
  // Using <= lets the last entry after the final ':' be visited. For example, "/bin::/usr/bin"
  // yields "/bin", "" and "/usr/bin", and the empty entry is skipped. After the last entry, j
  // equals size, so i becomes size+1 and the loop ends.
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

std::string fileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    // Each byte that is not listed here is percent-encoded as two uppercase hex digits: a space
    // becomes "%20", and the UTF-8 lead byte 0xC3 becomes "%C3".
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool openBrowser(const std::string& url) { return spawnDetached({"xdg-open", url}); }

bool openBrowserChecked(const std::string& url, int waitMs) {
  pid_t pid = spawnProgram({"xdg-open", url});
  if (pid < 0) return false;
  // xdg-open ends at once when it finds no browser (status 3) or hands the
  // address on; some desktops keep it running as long as the browser does.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Polls every 25 ms with WNOHANG. A normal exit with status 0 returns true; any other exit
  // status, or death by a signal, returns false. When waitMs runs out, the child is handed to a
  // reaper thread and true is returned.
  while (std::chrono::steady_clock::now() < until) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    if (r < 0 && errno != EINTR) return true;  // someone else reaped it: no verdict
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  reapLater(pid);
  return true;
}

Err makePrivateDir(const std::string& path) {
  if (path.empty()) return Err::of("mkdir: empty path");
  // ENOENT means a parent is missing, so the parents are made and the mkdir is retried once.
  // EEXIST is accepted, and the existing folder's mode is then checked below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return sysErr("mkdir", path, errno);
    if (Err e = makeDirs(dirOf(path)); !e.ok()) return e;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return sysErr("mkdir", path, errno);
  }
  // The mode is checked and changed through this descriptor, so fstat and fchmod act on the folder
  // that was opened even if the path is renamed meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysErr("open", path, errno);
  struct stat st {};
  int code = 0;
  // Only our own folder is changed; another user's is left as it is.
  if (::fstat(fd, &st) != 0 || (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0))
    code = errno;
  ::close(fd);
  return code == 0 ? Err{} : sysErr("chmod", path, code);
}

void revealInExplorer(const Environment& env, const std::string& path) {
  struct stat st {};
  bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string target = path;
  if (auto abs = absPath(path); abs.ok()) target = abs.value;
  // A path that cannot be stat'ed is treated as an item rather than a folder.
  const char* method = isDir ? "org.freedesktop.FileManager1.ShowFolders" : "org.freedesktop.FileManager1.ShowItems";
  // This builds gdbus's text form of a string array holding one file URI. The empty final argument
  // fills the method's second, string parameter.
  std::string arr = "['" + fileUri(target) + "']";
  if (env.sessionBus && onPath("gdbus")) {
    if (spawnDetached({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                       "/org/freedesktop/FileManager1", "--method", method, arr, ""}))
      return;
  }
  // This fallback runs when gdbus is missing or could not start. It opens the folder itself, or
  // the folder that holds the file.
  spawnDetached({"xdg-open", isDir ? target : dirOf(target)});
}

void fatal(const Environment& env, const std::string& message) {
  std::fprintf(stderr, "Halvo: %s\n", message.c_str());
  if (env.desktop && onPath("zenity")) {
    std::vector<std::string> args = {"zenity", "--error", "--title=Halvo", "--text=" + message};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // Unlike spawnProgram, no file actions are set here, so zenity inherits Halvo's standard
    // streams. The message travels as a single argument and never passes through a shell.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "zenity", nullptr, nullptr, argv.data(), environ) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);  // the box is modal: return once it is closed
    }
  }
}

void exitProcess(int code) {
  // _Exit skips atexit handlers and static destructors, so buffered stdio output is flushed first
  // or it would be lost.
  std::fflush(nullptr);
  std::_Exit(code);
}

bool stdoutIsTerminal() { return isatty(1) == 1; }

std::vector<std::string> commandArgs(int argc, char** argv) {
  std::vector<std::string> out;
  // Starts at 1 so that the program name in argv[0] is left out.
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void showText(const std::string& text, bool error) {
  std::FILE* f = error ? stderr : stdout;
  std::fputs(text.c_str(), f);
  std::fflush(f);
}

LocalTime localTime(int64_t unixMillis) {
  time_t secs = static_cast<time_t>(unixMillis / 1000);
  int ms = static_cast<int>(unixMillis % 1000);
  // Division truncates toward zero, so negative times need a borrow. For example, -1 ms gives secs
  // 0 and ms -1, which this adjusts to secs -1 and ms 999.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  struct tm tm {};
  localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int cpuCount() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown; 1 is reported instead.
  return n == 0 ? 1 : static_cast<int>(n);
}

// An argument of 0 keeps no extra padding at the top of the heap when memory is handed back.
void releaseFreedMemory() { ::malloc_trim(0); }

void preferLargePages(void* p, size_t bytes) {
  // Only whole 2 MiB pages inside the block; the edges stay as they are.
  constexpr size_t kLarge = 2u << 20;
  // lead is the distance from p to the next 2 MiB boundary. For example, with p at 0x1000 and
  // bytes of 5 MiB, lead is 2093056, the remainder is 3149824, and whole comes to a single page of
  // 2097152 bytes.
  const size_t lead = (kLarge - reinterpret_cast<uintptr_t>(p) % kLarge) % kLarge;
  if (bytes <= lead) return;
  const size_t whole = (bytes - lead) / kLarge * kLarge;
  // The madvise result is ignored, since the advice only states a preference.
  if (whole > 0) (void)::madvise(static_cast<char*>(p) + lead, whole, MADV_HUGEPAGE);
}

}  // namespace halvo::platform
