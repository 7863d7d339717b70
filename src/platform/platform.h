// The operating system, behind one portable interface. Every call into the
// OS lives in a platform_* file beside this header; the rest of Halvo is
// portable C++ and never includes an OS header.
//
// All functions may be called from any thread at the same time; none holds
// state beyond what it documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/err.h"

namespace halvo::platform {

// ---- paths -----------------------------------------------------------------

// The separator this system joins path elements with.
inline constexpr char kSep = '/';
// Removes a trailing run of separators except at a root; true for '/' (and '\\' on Windows).
bool isSep(char c);
// The volume name that starts the path ("" where the system has none, as on Linux).
std::string volumeName(const std::string& path);
// The path made absolute against the current folder, cleaned.
Result<std::string> absPath(const std::string& path);

// ---- session, process ------------------------------------------------------

// The data folder ("Halvo" under the per-user application data). Not created.
std::string appDataDir();
// The user's home folder; empty when it cannot be found.
std::string homeDir();
// Starts the default browser on the address, detached; never waits, never reports.
void openBrowser(const std::string& url);
// Shows the file selected (or the folder opened) in the file manager, detached.
void revealInExplorer(const std::string& path);
// Shows a fatal message to the user (standard error, and a dialog when possible).
void fatal(const std::string& message);
// Ends the process at once with the code.
[[noreturn]] void exitProcess(int code);
// True when standard output is a terminal.
bool stdoutIsTerminal();
// Local wall-clock parts of a time in ms since 1970 UTC.
struct LocalTime {
  int year, month, day, hour, minute, second, millis;
};
LocalTime localTime(int64_t unixMillis);
// Now, in ms since 1970-01-01 UTC.
int64_t nowMillis();
// Number of logical processors (at least 1).
int cpuCount();

// ---- file system -----------------------------------------------------------

enum class EntryType { Dir, File, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;  // links are Other: never followed
  bool infoOk = false;                // size and mtime could be read
  int64_t size = 0;
  int64_t mtimeMs = 0;
};

// Reads a folder's whole listing (without "." and "..") in the order the file
// system gives it. Returns false when the folder cannot be opened; a listing
// error part way keeps the entries read so far (and returns true).
// With wantInfo, size and mtime of regular files are filled in.
// When given, *complete tells whether the listing ended without an error.
bool readDir(const std::string& dir, std::vector<DirEntry>& out, bool wantInfo = true, bool* complete = nullptr);

// True when the path is a pseudo file system's mount point or one of the
// operating system's own top-level folders (or, on Windows, hidden+system or a
// reparse point). A path whose attributes cannot be read is not hidden.
bool isHiddenSystem(const std::string& path);

struct FileStat {
  bool exists = false;
  bool isDir = false;
  bool isFile = false;  // regular file
  bool isLink = false;  // only from lstatPath
  int64_t size = 0;
  int64_t mtimeMs = 0;
};
// Metadata without following a final link.
FileStat lstatPath(const std::string& path);
// Metadata following links.
FileStat statPath(const std::string& path);

// Creates the folder and every missing parent (mode 0755). Ok when it exists.
Err makeDirs(const std::string& path);
// Renames without ever replacing an existing target; fails when the target
// exists ("a file with that name is already there") or on another volume.
Err renameNoReplace(const std::string& from, const std::string& to);
// Renames, replacing the target if it exists (for our own files only).
Err replaceFile(const std::string& from, const std::string& to);
// Removes one file (not a folder).
Err removeFile(const std::string& path);
// Removes one empty folder.
Err removeDir(const std::string& path);
// Sets last-access and last-write times.
Err setFileTimes(const std::string& path, int64_t mtimeMs);
// True when both paths (or their nearest existing ancestors) are on one file system.
bool sameVolume(const std::string& a, const std::string& b);

// An open file, closed when the object goes. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static Result<File> openRead(const std::string& path);
  // Fails when the path exists.
  static Result<File> createExclusive(const std::string& path, int mode = 0644);
  // Creates or empties.
  static Result<File> createTruncate(const std::string& path, int mode = 0644);
  // Creates if missing, writes at the end.
  static Result<File> openAppend(const std::string& path, int mode = 0644);

  bool isOpen() const { return fd_ >= 0; }
  // Reads up to n bytes; 0 at end of file.
  Result<size_t> read(void* buf, size_t n);
  // Reads up to n bytes at an offset; 0 at end of file.
  Result<size_t> readAt(void* buf, size_t n, int64_t offset);
  // Writes up to n bytes; returns how many were written (also on error via `written`).
  Err write(const void* buf, size_t n, size_t* written);
  Err writeAll(const void* buf, size_t n) { size_t w = 0; return write(buf, n, &w); }
  Result<FileStat> stat();
  Err sync();
  // Closes now and reports the error; the destructor closes silently.
  Err close();
  // Takes ownership of an open descriptor (platform files only).
  static File adopt(int fd);

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads a whole (small) file.
Result<std::string> readFile(const std::string& path);
// Creates a file that must not exist yet and writes the text to it; a file
// that could not be written completely is removed again.
Err writeNewFile(const std::string& path, const std::string& text, int mode = 0644);

// ---- drives ----------------------------------------------------------------

// Windows drive types, which the portable code speaks.
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;

struct Drive {
  std::string name;  // "%s (%s)": label or default, and the mount point
  std::string path;  // mount point
  int type = kDriveFixed;
  int64_t free = 0;
  int64_t total = 0;
};
// Mounted volumes that hold real file systems, each once, in a stable order.
std::vector<Drive> drives();
// The drive type of the volume holding the path (0 when unknown).
int driveType(const std::string& path);
// The root (mount point) of the volume that holds the path.
std::string volumeRoot(const std::string& path);
// The folder named by HALVO_TEST_DRIVE, cleaned; empty when unset.
std::string testDrive();

// ---- recycle bin (trash) ---------------------------------------------------

// The marker returned when the file's volume has no recycle bin. Compare with is().
const Err& errNoRecycleBin();
// Sends one file to the system's recycle bin / trash.
Err moveToRecycleBin(const std::string& path);
// Puts back the most recently trashed item whose original path is `path`.
Err restoreFromRecycleBin(const std::string& path);

}  // namespace halvo::platform
