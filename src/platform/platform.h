// The operating system, behind one portable interface. Every call into the
// OS lives in a file of the system's own folder beside this header (linux/,
// windows/); the rest of Halvo is portable C++ and never includes an OS
// header.
//
// Every path passed in or returned is UTF-8 on every system (on Linux, the
// bytes as the file system holds them); the Windows layer converts at the call.
// Native handles and drive kinds stay behind opaque types.
//
// All functions may be called from any thread at the same time; none holds
// state beyond what it documents. The environment is read once, by
// readEnvironment; what depends on it (the stand-in test drive, the home
// trash, the mount table cache) lives in a Volumes object that start-up owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/err.h"

namespace halvo::platform {

// ---- paths -----------------------------------------------------------------

// The separator this system joins path elements with.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif
// The system's name as /api/ping reports it.
// Its name in the user's sentences.
#ifdef _WIN32
inline constexpr const char* kSystemName = "windows";
inline constexpr const char* kSystemTitle = "Windows";
#else
inline constexpr const char* kSystemName = "linux";
inline constexpr const char* kSystemTitle = "Linux";
#endif
// Whether the system's file names ignore letter case: "Shot.png" and
// "shot.png" are one file on Windows and two on Linux. Paths are compared
// and looked up by this one rule (pathKey in files/kinds.h).
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif
// Removes a trailing run of separators except at a root; true for '/' (and '\\' on Windows).
bool isSep(char c);
// The volume name that starts the path ("" where the system has none, as on Linux).
std::string volumeName(const std::string& path);
// The path made absolute against the current folder, cleaned.
Result<std::string> absPath(const std::string& path);

// ---- text ------------------------------------------------------------------

// The simple lower-/upper-case mapping of one Unicode code point, from the
// system's Unicode tables (every script, not only Latin, Greek and Cyrillic).
char32_t lowerChar(char32_t c);
char32_t upperChar(char32_t c);

// ---- session, process ------------------------------------------------------

// What Halvo takes from its environment, read once at start-up. Tests build
// one by hand instead of changing the process's environment.
struct Environment {
  std::string home;         // the user's home folder; empty when it cannot be found
  std::string dataDir;      // "Halvo" under the per-user application data; not created
  std::string trashHome;    // the home trash folder; empty without a home
  std::string testDrive;    // HALVO_TEST_DRIVE made absolute and clean; empty when unset
  bool testMode = false;    // HALVO_TEST is exactly "1"
  bool desktop = false;     // a graphical session to show dialogs in
  bool sessionBus = false;  // a desktop message bus to ask the file manager through
  bool plainReads = false;  // HALVO_PLAIN_READS is "1": files read one at a time (to measure against)
  std::string oneDrive;     // the OneDrive variable: a synced folder holding Pictures/Screenshots; empty when unset
};
// The one place that reads the process's environment variables.
Environment readEnvironment();
// Test mode is on only when HALVO_TEST is exactly "1".
inline bool readTestMode(const char* value) { return value != nullptr && value[0] == '1' && value[1] == '\0'; }

// Starts the default browser on the address, detached; never waits. False
// when no browser program could be started.
bool openBrowser(const std::string& url);
// Starts the default browser on the address and watches its launcher for up
// to waitMs: false when the launcher could not be started or ended with a
// failure within that time; true when it succeeded or is still running.
bool openBrowserChecked(const std::string& url, int waitMs);
// Creates the folder (and missing parents) readable by its owner only; an
// existing folder of ours with other bits is tightened to owner-only.
Err makePrivateDir(const std::string& path);
// True when something listens for TCP on 127.0.0.1:port and every such
// listener belongs to the user this process runs as; false when nothing
// listens there or any listener belongs to another user. (Linux reads the
// socket tables; Windows asks for the owning process of the TCP table entry.)
bool listenerIsOurs(int port);
// Prepares a socket, before its bind, to listen on an address no other
// socket may share: a restart still binds while connections of the last run
// wait out their close (Linux: SO_REUSEADDR), and no bind ever takes a port
// another socket holds (Windows: SO_EXCLUSIVEADDRUSE, as its SO_REUSEADDR
// would allow exactly that).
bool exclusiveListenAddress(std::intptr_t socket);
// Asks the system to hand the listening socket's connections to accept only
// once their first bytes have arrived (or `seconds` have passed), so that
// connections that send nothing cost Halvo nothing. False where the system
// cannot (Windows has no such option).
bool acceptOnlyWithData(std::intptr_t listener, int seconds);
// Shows the file selected (or the folder opened) in the file manager, detached.
void revealInExplorer(const Environment& env, const std::string& path);
// Shows a fatal message to the user (standard error, and a dialog when possible).
void fatal(const Environment& env, const std::string& message);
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
// Hands memory freed by the program back to the system, where the allocator
// keeps it otherwise: a stage that frees many small records before the next
// allocates large ones would hold both at the peak.
void releaseFreedMemory();
// Asks for large pages under a big table that is about to be filled: where
// the system maps memory in small pages, first touching a hundred megabytes
// costs more than the work done in it. A hint only; it may do nothing.
void preferLargePages(void* p, size_t bytes);

// ---- file system -----------------------------------------------------------

enum class EntryType { Dir, File, Other };

// Which file a name leads to. Two names with the same id are one file (hard
// links, a folder mounted twice), and removing one of them frees nothing.
// Opaque: device and inode on Linux, volume serial and file index on Windows.
// An id that is not known is never the same file as any other.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool known = false;
};
// True when both ids are known and name the same file.
inline bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;  // links are Other: never followed
  bool infoOk = false;                // size, mtime and id could be read
  int64_t size = 0;
  int64_t mtimeMs = 0;
  // The modification and change times to the nanosecond, as the system keeps
  // them (since 1970 UTC). The change time moves with every change to the
  // file, its content, its names or its times; 0 where the system keeps none.
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  FileId id;
};

// Reads a folder's whole listing (without "." and "..") in the order the file
// system gives it. Returns false when the folder cannot be opened; a listing
// error part way keeps the entries read so far (and returns true).
// With wantInfo, size, mtime and id of regular files are filled in.
// When given, *complete tells whether the listing ended without an error.
bool readDir(const std::string& dir, std::vector<DirEntry>& out, bool wantInfo = true, bool* complete = nullptr);

struct FileStat {
  bool exists = false;
  bool isDir = false;
  bool isFile = false;  // regular file
  bool isLink = false;  // only from lstatPath
  int64_t size = 0;
  int64_t mtimeMs = 0;
  int64_t mtimeNs = 0;  // as in DirEntry
  int64_t ctimeNs = 0;
  FileId id;
};
// Metadata without following a final link.
FileStat lstatPath(const std::string& path);
// Metadata following links.
FileStat statPath(const std::string& path);
// The absolute path with every symbolic link (and ".", "..") resolved; an
// error when the path or one of its folders does not exist.
Result<std::string> realPath(const std::string& path);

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
  // Opens a regular file for reading and refuses anything else (a pipe, a
  // device, a final symbolic link) at once, without ever waiting on it.
  static Result<File> openRegular(const std::string& path);
  // Fails when the path exists.
  static Result<File> createExclusive(const std::string& path, int mode = 0644);
  // Creates or empties.
  static Result<File> createTruncate(const std::string& path, int mode = 0644);
  // Creates if missing, writes at the end.
  static Result<File> openAppend(const std::string& path, int mode = 0644);

  bool isOpen() const { return fd_ != kNoHandle; }
  // Reads up to n bytes; 0 at end of file.
  Result<size_t> read(void* buf, size_t n);
  // Reads up to n bytes at an offset; 0 at end of file.
  Result<size_t> readAt(void* buf, size_t n, int64_t offset);
  // Writes up to n bytes; returns how many were written (also on error via `written`).
  Err write(const void* buf, size_t n, size_t* written);
  Err writeAll(const void* buf, size_t n) {
    size_t w = 0;
    return write(buf, n, &w);
  }
  Result<FileStat> stat();
  // Tells the system how the file will be read, so a cold disk reads ahead
  // only what will be used: a few parts (random) or all of it (sequential).
  // A hint: ignored where unsupported.
  enum class Pattern { Random, Sequential };
  void advise(Pattern p);
  Err sync();
  // Sets last-access and last-write times of the open file.
  Err setTimes(int64_t mtimeMs);
  // Closes now and reports the error; the destructor closes silently.
  Err close();
  // The system's handle: a descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
  using Native = void*;
  static inline Native const kNoHandle = nullptr;
#else
  using Native = int;
  static constexpr Native kNoHandle = -1;
#endif
  // Takes ownership of an open handle (platform files only).
  static File adopt(Native h);

 private:
  explicit File(Native h) : fd_(h) {}
  Native fd_ = kNoHandle;
};

// Reads a whole (small) file.
Result<std::string> readFile(const std::string& path);
// Whether a new file is flushed to the disk (with its folder entry) before
// writeNewFile returns: journals must be there before the moves they list.
enum class Durability { Cached, Synced };
// Creates a file that must not exist yet and writes the text to it; a file
// that could not be written completely is removed again.
Err writeNewFile(const std::string& path, const std::string& text, int mode = 0644, Durability d = Durability::Cached);
// Flushes a folder's entries (a file just created or renamed in it) to the disk.
Err syncDir(const std::string& path);

// ---- drives and recycle bin ----------------------------------------------

enum class DriveKind { Unknown, Removable, Fixed, Remote };

struct Drive {
  std::string name;  // "%s (%s)": label or default, and the mount point
  std::string path;  // mount point
  DriveKind kind = DriveKind::Fixed;
  int64_t free = 0;
  int64_t total = 0;
};

class RecycleBinView;

// The machine's volumes as Halvo sees them: the drive list, which volume holds
// a path, and each volume's recycle bin. Owns the mount table cache; a folder
// given as the test drive stands in for a removable volume everywhere.
// Thread-safe; start-up makes one and passes it on.
class Volumes {
 public:
  struct Settings {
    std::string testDrive;  // absolute and clean; empty for none
    std::string trashHome;  // the home trash folder; empty for none
    std::string dataDir{};  // Halvo's own data folder, which walks never enter; empty for none
  };
  explicit Volumes(Settings s);
  ~Volumes();
  Volumes(const Volumes&) = delete;
  Volumes& operator=(const Volumes&) = delete;

  const Settings& settings() const { return s_; }

  // Mounted volumes that hold real file systems, each once, in a stable order.
  std::vector<Drive> drives() const;
  // The kind of the volume holding the path (Unknown when it cannot be told).
  DriveKind driveKind(const std::string& path) const;
  // The root (mount point) of the volume that holds the path.
  std::string volumeRoot(const std::string& path) const;
  // True when the path is a pseudo file system's mount point or one of the
  // operating system's own top-level folders (or, on Windows, hidden+system or
  // a reparse point). A path whose attributes cannot be read is not hidden.
  bool isHiddenSystem(const std::string& path) const;
  // True for the folders Halvo or the desktop keeps removed files in (trash
  // folders, parking folders at a volume root): scans never enter them.
  bool isRemovedFilesFolder(const std::string& path) const;

  // Sends one file to the system's recycle bin / trash. ErrKind::NoRecycleBin
  // when its volume has none. When `item` is given and the system tells it,
  // it receives the name of the item the file became there (the
  // freedesktop trash's files/ entry; Windows' shell does not tell it).
  Err moveToRecycleBin(const std::string& path, std::string* item = nullptr) const;
  // Puts back the most recently trashed item whose original path is `path`.
  Err restoreFromRecycleBin(const std::string& path) const;
  // True when the recycle bin holds an item whose original path is `path`.
  bool inRecycleBin(const std::string& path) const;
  // True when a file at `path` would go to a recycle bin (false where it
  // would be parked). moveToRecycleBin may still find out otherwise.
  bool hasRecycleBin(const std::string& path) const;

  // The recycle bins as one undo sees them (see RecycleBinView).
  std::unique_ptr<RecycleBinView> recycleBinView() const;

 private:
  bool onHomeTrashVolume(unsigned long long fileDev) const;
  struct Cache;
  Settings s_;
  std::unique_ptr<Cache> cache_;
};

// The recycle bins seen for many restores at once: each bin is read once, on
// its first need, so putting back thousands of files costs one reading of the
// bin, not one per file. Used by one thread; the bins may change meanwhile
// (every item is looked at again before it moves).
class RecycleBinView {
 public:
  virtual ~RecycleBinView() = default;
  // Puts back at `path` the item `item` as moveToRecycleBin named it: that
  // item only, and only when the bin's record says it came from `path`.
  // Without an item name (older journals, Windows), the most recently
  // removed item of `path`. The sentences of restoreFromRecycleBin.
  virtual Err restore(const std::string& path, const std::string& item) = 0;
  // True when the bin holds what restore would put back.
  virtual bool holds(const std::string& path, const std::string& item) = 0;
  // For a file still at `path`: clears what a removal cut short left in the
  // bin for it (a record without its item, a partial copy).
  virtual void dropCut(const std::string& path) { (void)path; }
};

// The error a volume without a recycle bin gives (kind NoRecycleBin).
Err errNoRecycleBin();

// ---- backup drives -------------------------------------------------------

// True when the path exists and lies on the volume the operating system runs
// from (Linux: the file system that holds "/"; Windows: the SystemDrive).
bool onSystemDrive(const std::string& path);
// Bytes free for the user on the volume that holds the path; -1 when unknown.
int64_t freeSpace(const std::string& path);
// The naming and size rules of the file system that holds a path.
struct VolumeFormat {
  // Names follow the Windows rules (FAT, exFAT, NTFS): no < > : " | ? * \,
  // no control characters, no trailing dot or space, no device names.
  bool windowsNames = false;
  // Largest file the file system can hold (FAT: 4 GiB - 1).
  int64_t maxFileSize = INT64_MAX;
  std::string name;  // the file system's type as the system names it
};
VolumeFormat volumeFormat(const std::string& path);

// A folder on a drive someone else may have prepared (a stick, a share),
// held open. Everything reached through it (a folder made or opened, a file
// created, read, renamed, removed or looked at) is reached without following
// a symbolic link (Windows: a reparse point) anywhere below it, so links on
// the drive cannot make Halvo write, or trust, anything outside it. A link
// met on the way gives ErrKind::Link with a sentence naming it. Relative
// paths separate their elements with kSep; ".." is refused. Move-only; safe
// to use from one thread at a time.
class DriveDir {
 public:
  DriveDir() = default;
  ~DriveDir();
  DriveDir(DriveDir&& o) noexcept;
  DriveDir& operator=(DriveDir&& o) noexcept;
  DriveDir(const DriveDir&) = delete;
  DriveDir& operator=(const DriveDir&) = delete;

  // The folder rel under base (base itself is trusted: the drive the user
  // picked), with missing folders made (0755) when create is set.
  static Result<DriveDir> open(const std::string& base, const std::string& rel, bool create);
  // A folder below this one, as open makes it.
  Result<DriveDir> sub(const std::string& rel, bool create) const;
  // Creates the file `name` in this folder; fails when the name exists.
  Result<File> createExclusive(const std::string& name, int mode = 0644) const;
  // Opens a regular file below this folder for reading.
  Result<File> openRead(const std::string& rel) const;
  // What is at rel below this folder; exists is false when a link is on the way.
  FileStat stat(const std::string& rel) const;
  // Renames within this folder; without replace, never over an existing name
  // ("a file with that name is already there", ErrKind::Exists).
  Err rename(const std::string& from, const std::string& to, bool replace) const;
  // Removes the file (or link) `name` of this folder; a link is removed, not followed.
  Err remove(const std::string& name) const;
  // Flushes this folder's entries to the disk.
  Err sync() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  // Windows keeps the checked path: each call checks its elements again.
#else
  int fd_ = -1;
#endif
};
// The sentence of a link met where the drive is written.
Err linkOnDrive(const std::string& path);

}  // namespace halvo::platform
