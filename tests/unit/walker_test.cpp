#include "files/walker.h"

#include <dirent.h>
#include <fcntl.h>
#ifndef _WIN32
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/fileinfo.h"
#include "platform/platform.h"
#include "test_util.h"

namespace halvo {
namespace {

struct Walked {
  Err err;
  std::vector<FileInfo> files;
  std::vector<std::string> skipped;
  int callbacks = 0;
};

// The machine as a walk sees it: no test drive, no home trash.
const platform::Volumes& machine() {
  static const platform::Volumes v{{"", ""}};
  return v;
}

WalkOptions opts(bool skipSystem, const std::atomic<bool>* cancel = nullptr,
                 const platform::Volumes* volumes = &machine()) {
  WalkOptions o;
  o.skipSystem = skipSystem;
  o.cancel = cancel;
  o.volumes = volumes;
  return o;
}

Walked walk(const std::string& root, bool skipSystem, const std::atomic<bool>* cancel = nullptr,
            const platform::Volumes* volumes = &machine()) {
  Walked w;
  w.err = walkFiles(
      root, opts(skipSystem, cancel, volumes),
      [&](const std::string& folder) {
        w.skipped.push_back(folder);
        ++w.callbacks;
      },
      [&](const FileInfo& f) {
        w.files.push_back(f);
        ++w.callbacks;
      });
  return w;
}

// Paths of the files relative to root, sorted.
std::vector<std::string> relFiles(const Walked& w, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& f : w.files) {
    out.push_back(f.path.substr(root.size() + 1));
    std::replace(out.back().begin(), out.back().end(), platform::kSep, '/');  // the tables use '/'
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(IsSystemDir, Names) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"Windows", true},
      {"WINDOWS", true},
      {"Program Files (x86)", true},
      {"$Recycle.Bin", true},
      {"System Volume Information", true},
      {"AppData", true},
      {"node_modules", true},
      {".GIT", true},
      {"Documents and Settings", true},
      {"$", true},
      {"$anything", true},
      {"ntuser", true},
      {"NTUSER-old", true},
      {".cache", true},
      {".Config", true},
      {".local", true},
      {"ntuse", false},
      {"myntuser", false},
      {"Windowsx", false},
      {"a$", false},
      {".gitx", false},
      {"Music", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSystemDir(c.name), c.want) << c.name;
}

TEST(Walker, RemovedFilesFoldersAreNeverEnteredWhateverTheSwitch) {
  // The temp folder stands in for a drive's root that also holds the home trash.
  test::TempDir t;
  platform::Volumes stick{{t.path(), t / "share/Trash"}};
  t.file("Halvo Duplicates/parked.jpg", "x");
  t.file("Halvo Trash/parked.doc", "x");
#ifdef _WIN32
  // The drive's Recycle Bin, its name in any case.
  t.file("$RECYCLE.BIN/S-1-5-21-1-2-3-1000/$RABC123.jpg", "x");
#else
  t.file(".Trash-1000/files/trashed.jpg", "x");
  t.file(".Trash/1000/files/trashed.jpg", "x");
  t.file("share/Trash/files/trashed.jpg", "x");
#endif
  t.file("photos/Halvo Duplicates/mine.jpg", "x");  // not at the root: the user's own folder
  t.file("photos/a.jpg", "x");
  for (bool skipSystem : {false, true}) {
    Walked w = walk(t.path(), skipSystem, nullptr, &stick);
    ASSERT_TRUE(w.err.ok());
    EXPECT_EQ(relFiles(w, t.path()), (std::vector<std::string>{"photos/Halvo Duplicates/mine.jpg", "photos/a.jpg"}))
        << skipSystem;
    EXPECT_TRUE(w.skipped.empty()) << "not reported as skipped system folders";
  }
}

TEST(IsHiddenSystem, OsFoldersButNotUserFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Linux system folders and pseudo file systems";
#endif
  for (const char* p :
       {"/proc", "/proc/", "//proc", "/usr/../proc", "/./etc", "/sys", "/dev", "/usr", "/lib", "/lib64/"}) {
    EXPECT_TRUE(machine().isHiddenSystem(p)) << p;
  }
  test::TempDir t;
  t.dir("usr");
  for (std::string p : {t.path(), t / "usr", t / "proc/..", std::string("/nonexistent-halvo-folder"),
                        std::string("/usr/share"), std::string("proc"), std::string("usr/../proc"), std::string()}) {
    EXPECT_FALSE(machine().isHiddenSystem(p)) << p;
  }
}

// One tree for all skip rules: a folder or file per rule, and one kept file
// beside each so a rule that skipped too much would show.
class SkipRules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"Windows", "$Recycle.Bin", "System Volume Information", "APPDATA", "Node_Modules", ".GIT",
                          "NTUSER-old", "$stuff", ".cache", ".Config", ".local"}) {
      t.file(std::string(d) + "/inside.txt");
      systemDirs.push_back(t / d);
    }
    t.file("ntuse/kept.txt");
    t.file(".hidden/kept.txt");  // a dot folder alone is only hidden, not a system folder
    t.file("normal/deeper/kept.txt");
    t.file("normal/Windows/inside.txt");  // deeper down too
    systemDirs.push_back(t / "normal/Windows");
    for (const char* f : {"desktop.ini", "Thumbs.db", "PAGEFILE.SYS", "ntuser.dat", ".DS_Store"}) t.file(f, "x");
    t.file("$data.txt", "x");
    t.file("ntuser.ini", "x");
    t.file("photo.jpg", "x");
  }
  test::TempDir t;
  std::vector<std::string> systemDirs;
};

TEST_F(SkipRules, OnSkipsSystemFoldersAndFiles) {
  Walked w = walk(t.path(), true);
  ASSERT_TRUE(w.err.ok());
  EXPECT_EQ(relFiles(w, t.path()), (std::vector<std::string>{"$data.txt", ".hidden/kept.txt", "normal/deeper/kept.txt",
                                                             "ntuse/kept.txt", "ntuser.ini", "photo.jpg"}));
  // Every skipped folder once, with its full path; skipped files never.
  EXPECT_EQ(sorted(w.skipped), sorted(systemDirs));
}

TEST_F(SkipRules, OffEntersEverything) {
  Walked w = walk(t.path(), false);
  ASSERT_TRUE(w.err.ok());
  EXPECT_EQ(w.files.size(), systemDirs.size() + 3 + 5 + 3);
  EXPECT_TRUE(w.skipped.empty());
  std::vector<std::string> rel = relFiles(w, t.path());
  for (const char* want :
       {"desktop.ini", "Thumbs.db", "$Recycle.Bin/inside.txt", ".cache/inside.txt", "normal/Windows/inside.txt"}) {
    EXPECT_TRUE(std::binary_search(rel.begin(), rel.end(), want)) << want;
  }
}

#ifndef _WIN32  // symbolic links made by the test, and a named pipe
TEST(Walker, LinksAndSpecialEntriesAreNeverEnteredOrReported) {
  test::TempDir t;
  t.file("real/x.txt", "abc");
  t.symlink("real/up", "..");               // back to the root: would loop
  t.symlink("real/abs", t.path());          // the same, absolute
  t.symlink("link.txt", t / "real/x.txt");  // a link to a file
  t.symlink("dirlink", "real");             // a link to a folder
  t.symlink("dangling", t / "nowhere");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  for (bool skip : {false, true}) {
    Walked w = walk(t.path(), skip);
    ASSERT_TRUE(w.err.ok());
    EXPECT_EQ(relFiles(w, t.path()), std::vector<std::string>{"real/x.txt"}) << "skipSystem " << skip;
    EXPECT_TRUE(w.skipped.empty()) << "skipSystem " << skip;
  }
}
#endif

TEST(Walker, RecordFields) {
  test::TempDir t;
  std::string pic = t.file("a.JPG", "12345");
  t.file("sub/b.mp3", "1");
  ASSERT_TRUE(platform::setFileTimes(pic, 1000).ok());  // 1970-01-01 00:00:01 UTC

  // The root as given, not cleaned: files directly in it keep it as their dir.
  std::string root = t.path() + "//./";
  Walked w = walk(root, false);
  ASSERT_TRUE(w.err.ok());
  ASSERT_EQ(w.files.size(), 2u);
  std::map<std::string, FileInfo> byName;
  for (const auto& f : w.files) byName[f.name] = f;
  const FileInfo& a = byName["a.JPG"];
  EXPECT_EQ(a.path, t / "a.JPG");
  EXPECT_EQ(a.dir, root);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(a.mtime, 1000);
  EXPECT_EQ(a.kind, "Pictures");
  EXPECT_EQ(a.w, 0);
  EXPECT_EQ(a.h, 0);
  const FileInfo& b = byName["b.mp3"];
  EXPECT_EQ(b.path, t / "sub/b.mp3");
  EXPECT_EQ(b.dir, t / "sub");
  EXPECT_EQ(b.kind, "Music");

  // JSON: exactly these keys in this order; no w or h from the walker.
  auto j = toJson(a);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "dir", "size", "mtime", "kind"}));
  EXPECT_EQ(j["mtime"], 1000);
  FileInfo withSize = a;
  withSize.w = 640;
  withSize.h = 480;
  EXPECT_EQ(toJson(withSize)["w"], 640);
  EXPECT_EQ(toJson(withSize)["h"], 480);
}

TEST(Walker, RelativeRoot) {
  test::TempDir t;
  t.file("a.txt");
  t.file("sub/b.txt");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  Walked dot = walk(".", false);
  Walked up = walk("sub/..", false);
  ASSERT_EQ(::chdir(old), 0);
  for (const Walked* w : {&dot, &up}) {
    std::map<std::string, FileInfo> byName;
    for (const auto& f : w->files) byName[f.name] = f;
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["a.txt"].path, "a.txt");
    EXPECT_EQ(byName["b.txt"].path, std::string("sub") + platform::kSep + "b.txt");
    EXPECT_EQ(byName["b.txt"].dir, "sub");
  }
  EXPECT_EQ(dot.files[0].name == "a.txt" ? dot.files[0].dir : dot.files[1].dir, ".");
  EXPECT_EQ(up.files[0].name == "a.txt" ? up.files[0].dir : up.files[1].dir, "sub/..");
}

TEST(Walker, NothingToList) {
  test::TempDir t;
  t.dir("empty");
  std::string file = t.file("plain.txt", "x");
  for (bool skip : {false, true}) {
    // A NUL cuts a path short for the system; such a root must not list the shorter path.
    std::string withNul = t.path() + std::string(1, '\0') + "x";
    for (const std::string& root : {t / "empty", t / "missing", file, std::string(), withNul}) {
      Walked w = walk(root, skip);
      EXPECT_TRUE(w.err.ok()) << root;
      EXPECT_EQ(w.callbacks, 0) << root;
    }
  }
}

#ifndef _WIN32  // permission bits that bind root
TEST(Walker, UnreadableSubfolderContributesNothing) {
  test::TempDir t;
  t.file("open/a.txt");
  t.file("locked/secret.txt");
  t.file("locked/deeper/secret2.txt");
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0), 0);
  test::PermissionsApply perms;
  if (DIR* d = ::opendir((t / "locked").c_str())) {
    ::closedir(d);
    GTEST_SKIP() << "permissions do not bind this process";
  }
  for (bool skip : {false, true}) {
    Walked w = walk(t.path(), skip);
    EXPECT_TRUE(w.err.ok());
    EXPECT_EQ(relFiles(w, t.path()), std::vector<std::string>{"open/a.txt"});
    EXPECT_TRUE(w.skipped.empty());
  }
}
#endif

#ifndef _WIN32  // inotify watches the opens
// Counts the open events inotify saw on the watched folder since the last call.
int opensSeen(int fd) {
  alignas(struct inotify_event) char buf[4096];
  int n = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return n;
    for (char* p = buf; p < buf + r;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      if (ev->mask & IN_OPEN) ++n;
      p += sizeof(struct inotify_event) + ev->len;
    }
  }
}
#endif

#ifndef _WIN32  // inotify watches the opens
TEST(Walker, CancelledBeforeStartReadsNothing) {
  test::TempDir t;
  t.file("a.txt");
  t.file("Windows/b.txt");
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::inotify_add_watch(fd, t.path().c_str(), IN_OPEN), 0);

  std::atomic<bool> cancel{true};
  for (bool skip : {false, true}) {
    Walked w = walk(t.path(), skip, &cancel);
    ASSERT_FALSE(w.err.ok());
    EXPECT_EQ(w.err.text(), "cancelled");
    EXPECT_EQ(w.callbacks, 0);
  }
  EXPECT_EQ(opensSeen(fd), 0) << "the root was opened";

  // The same walk without the flag does open the root, so the check above can see it.
  cancel = false;
  Walked w = walk(t.path(), true, &cancel);
  EXPECT_TRUE(w.err.ok());
  EXPECT_EQ(w.callbacks, 2);
  EXPECT_GT(opensSeen(fd), 0);
  ::close(fd);
}
#endif

TEST(Walker, CancelPartWayStopsReadingFolders) {
  test::TempDir t;
  std::string rel;
  const int depth = 40;
  for (int i = 0; i < depth; ++i) {
    rel += "d" + std::to_string(i) + "/";
    t.file(rel + "f.txt");
  }
  std::atomic<bool> cancel{false};
  std::atomic<bool> returned{false};
  std::atomic<int> late{0};
  int files = 0;
  Err err = walkFiles(t.path(), opts(false, &cancel), {}, [&](const FileInfo&) {
    if (returned) ++late;
    ++files;
    cancel = true;
  });
  returned = true;
  EXPECT_EQ(err.text(), "cancelled");
  EXPECT_FALSE(err.ok());
  EXPECT_GE(files, 1);
  EXPECT_LT(files, depth);
  EXPECT_EQ(late, 0);
}

// Many folders with many files, delivered from several threads. Every
// callback must run alone, and each folder's files must come as one unbroken
// run in listing order.
TEST(Walker, CallbacksSerialisedAndFolderFilesContiguous) {
  test::TempDir t;
  const int tops = 6, subs = 5, perFolder = 30;
  std::vector<std::string> folders;
  for (int a = 0; a < tops; ++a) {
    std::string top = "t" + std::to_string(a);
    folders.push_back(t / top);
    for (int f = 0; f < perFolder; ++f) t.file(top + "/f" + std::to_string(f) + ".txt");
    t.file(top + "/node_modules/x.js");  // skipped, so onSkip runs among the file callbacks
    for (int b = 0; b < subs; ++b) {
      std::string sub = top + "/s" + std::to_string(b);
      folders.push_back(t / sub);
      for (int f = 0; f < perFolder; ++f) t.file(sub + "/f" + std::to_string(f) + ".txt");
    }
  }

  std::mutex mu;  // only to keep the records safe if the walker failed to serialise
  std::atomic<bool> overlap{false};
  std::atomic<bool> returned{false};
  std::atomic<int> late{0};
  std::vector<std::pair<std::string, std::string>> seq;  // (dir, name) in callback order
  int skips = 0;
  auto enter = [&](std::unique_lock<std::mutex>& lk) {
    if (!lk.owns_lock()) {
      overlap = true;
      lk.lock();
    }
    if (returned) ++late;
  };
  Err err = walkFiles(
      t.path(), opts(true),
      [&](const std::string&) {
        std::unique_lock<std::mutex> lk(mu, std::try_to_lock);
        enter(lk);
        ++skips;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      },
      [&](const FileInfo& f) {
        std::unique_lock<std::mutex> lk(mu, std::try_to_lock);
        enter(lk);
        seq.emplace_back(f.dir, f.name);
        // Stay inside a little so an unserialised caller would overlap.
        if (seq.size() % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      });
  returned = true;
  ASSERT_TRUE(err.ok());
  EXPECT_FALSE(overlap) << "two callbacks ran at the same time";
  EXPECT_EQ(late, 0);
  EXPECT_EQ(skips, tops);
  ASSERT_EQ(seq.size(), folders.size() * perFolder);

  std::map<std::string, std::vector<std::string>> runs;
  std::set<std::string> finished;
  std::string current;
  for (const auto& [dir, name] : seq) {
    if (dir != current) {
      ASSERT_FALSE(finished.count(dir)) << "files of " << dir << " arrived in two runs";
      if (!current.empty()) finished.insert(current);
      current = dir;
    }
    runs[dir].push_back(name);
  }
  EXPECT_EQ(runs.size(), folders.size());
  for (const auto& folder : folders) {
    std::vector<platform::DirEntry> ents;
    ASSERT_TRUE(platform::readDir(folder, ents, false));
    std::vector<std::string> listed;
    for (const auto& e : ents)
      if (e.type == platform::EntryType::File) listed.push_back(e.name);
    EXPECT_EQ(runs[folder], listed) << folder;
  }
}

}  // namespace
}  // namespace halvo
