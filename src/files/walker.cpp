#include "files/walker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "files/kinds.h"
#include "platform/path_key.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/paths.h"

namespace halvo {

namespace {

const std::unordered_set<std::string>& systemDirNames() {
  static const std::unordered_set<std::string> s = {
      "windows", "program files", "program files (x86)", "programdata", "appdata", "$recycle.bin",
      "system volume information", "recovery", "$windows.~bt", "$windows.~ws", "$winreagent", "windows.old", "msocache",
      "perflogs", "config.msi", "$sysreset", "intel", "node_modules", ".git", "onedrivetemp", "documents and settings",
      // The per-user application data of Linux desktops.
      ".cache", ".local", ".config"};
  return s;
}

const std::unordered_set<std::string>& systemFileNames() {
  static const std::unordered_set<std::string> s = {
      "pagefile.sys", "hiberfil.sys", "swapfile.sys", "dumpstack.log", "dumpstack.log.tmp", "desktop.ini", "thumbs.db",
      "ntuser.dat",   ".ds_store",    "bootmgr",      "bootnxt"};
  return s;
}

// Halvo's data folder, and every backup folder it made (by name: a copy of
// one moved elsewhere is still Halvo's backup).
bool isOwnFolder(const platform::Volumes& vol, const std::string& name, const std::string& full) {
  if (samePath(name, kBackupDirName)) return true;
  const std::string& data = vol.settings().dataDir;
  return !data.empty() && samePath(name, baseOf(data)) && samePath(cleanPath(full), cleanPath(data));
}

// At most this many listings are open at once per walk; also the number of
// workers, which take folders from one shared queue.
constexpr int kSlots = 8;

// What every entry of one folder shares: the folder as visited and the text
// that turns an entry name into its full path.
struct Folder {
  std::string dir;     // as visited: the root as given, else a joined path
  std::string prefix;  // cleaned folder path ready for a name ("" for ".", "/a/" for "/a")
};

// Entry names are single elements (never "." or "..", never a separator), so
// appending one to the cleaned folder path with one separator gives exactly
// what joinPath would, without cleaning the whole path again for every entry.
std::string prefixOf(const std::string& dir) {
  std::string p = joinPath(cleanPath(dir), "x");
  p.pop_back();
  return p;
}

struct Walk {
  WalkOptions opt;
  const OnSkip* onSkip = nullptr;
  const OnFile* onFile = nullptr;

  std::mutex cbMu;  // serialises every callback of this walk

  std::mutex qMu;  // guards queue and active
  std::condition_variable qCv;
  std::deque<Folder> queue;  // folders waiting for a worker
  int active = 0;            // folders taken from the queue and not finished

  bool cancelled() const { return opt.cancel && opt.cancel->load(std::memory_order_relaxed); }
  bool hidden(const std::string& full) const { return opt.volumes && opt.volumes->isHiddenSystem(full); }

  void visit(const Folder& folder) {
    if (cancelled()) return;
    std::vector<platform::DirEntry> ents;
    bool complete = false;
    platform::readDir(folder.dir, ents, true, &complete);  // a folder that cannot be read lists nothing
    if (!complete && opt.unreadable) opt.unreadable->fetch_add(1, std::memory_order_relaxed);
    if (!complete && opt.onUnreadable) {
      std::lock_guard<std::mutex> lk(cbMu);
      opt.onUnreadable(folder.dir);
    }

    std::vector<FileInfo> batch;
    batch.reserve(ents.size());
    std::vector<Folder> subdirs;
    std::vector<std::string> skipped;
    for (auto& e : ents) {
      if (e.type == platform::EntryType::Dir) {
        std::string full = folder.prefix + e.name;
        // Trash and parking folders hold what the user removed: listing them
        // would offer their copies against the copies still in place.
        if (opt.volumes && opt.volumes->isRemovedFilesFolder(full)) continue;
        // Halvo's own records: moving or removing them would take its undo
        // journals, session and backups apart.
        if (opt.volumes && isOwnFolder(*opt.volumes, e.name, full)) continue;
        if (opt.skipSystem && (isSystemDir(e.name) || hidden(full))) {
          skipped.push_back(std::move(full));
        } else {
          std::string prefix = full;
          prefix += platform::kSep;
          subdirs.push_back({std::move(full), std::move(prefix)});
        }
      } else if (e.type == platform::EntryType::File) {
        if (opt.skipSystem && isSystemFile(e.name)) continue;
        std::string full = folder.prefix + e.name;
        if (opt.skipSystem && hidden(full)) continue;
        if (!e.infoOk) continue;
        FileInfo& f = batch.emplace_back();
        f.path = std::move(full);
        f.kind = kindOf(e.name);
        f.name = std::move(e.name);
        f.dir = folder.dir;
        f.size = e.size;
        f.mtime = e.mtimeMs;
        f.id = e.id;
        f.mtimeNs = e.mtimeNs;
        f.ctimeNs = e.ctimeNs;
      }
      // Links, devices, pipes and sockets are neither entered nor listed.
    }
    if (!subdirs.empty()) {
      std::lock_guard<std::mutex> lk(qMu);
      for (auto& s : subdirs) queue.push_back(std::move(s));
      qCv.notify_all();
    }
    const bool reportSkips = !skipped.empty() && *onSkip;
    if (reportSkips || !batch.empty()) {
      std::lock_guard<std::mutex> lk(cbMu);
      if (reportSkips)
        for (const auto& s : skipped) (*onSkip)(s);
      for (const auto& f : batch) (*onFile)(f);
    }
  }

  void worker() {
    std::unique_lock<std::mutex> lk(qMu);
    for (;;) {
      qCv.wait(lk, [&] { return !queue.empty() || active == 0; });
      if (queue.empty()) return;  // nothing queued and nobody can add more
      Folder folder = std::move(queue.front());
      queue.pop_front();
      ++active;
      lk.unlock();
      visit(folder);
      lk.lock();
      --active;
      if (active == 0 && queue.empty()) qCv.notify_all();
    }
  }
};

}  // namespace

bool isSystemDir(const std::string& name) {
  std::string l = lowerText(name);
  if (systemDirNames().count(l)) return true;
  if (!l.empty() && l[0] == '$') return true;
  return l.size() >= 6 && l.compare(0, 6, "ntuser") == 0;
}

bool isSystemFile(const std::string& name) { return systemFileNames().count(lowerText(name)) > 0; }

Err walkFiles(const std::string& root, const WalkOptions& opt, const OnSkip& onSkip, const OnFile& onFile) {
  Walk w;
  w.opt = opt;
  w.onSkip = &onSkip;
  w.onFile = &onFile;
  // The root is visited on the calling thread; its subfolders go to the workers.
  w.visit(Folder{root, prefixOf(root)});
  std::vector<std::thread> workers;
  bool more;
  {
    std::lock_guard<std::mutex> lk(w.qMu);
    more = !w.queue.empty();
  }
  if (more) {
    for (int i = 0; i < kSlots - 1; ++i) {
      try {
        workers.emplace_back([&w] { w.worker(); });
      } catch (const std::system_error&) {
        break;  // out of threads: fewer workers still finish the walk
      }
    }
    w.worker();
    for (auto& t : workers) t.join();
  }
  if (w.cancelled()) return Err::of("cancelled", ErrKind::Cancelled);
  return {};
}

}  // namespace halvo
