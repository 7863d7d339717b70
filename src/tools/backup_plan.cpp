/*
 * Backs the drive list and the backup plan replies. hToolDrives lists local drives plus an
 * optional test drive; hBackupPlan turns the requested drive into a BackupDest through backupRoot,
 * then has planBackup walk the existing source folders under home, matching each file against the
 * drive's index and against the copy still present on the drive. Files that fail any match go into
 * the plan with their sizes summed, and the reply adds the drive's free space, today's day folder
 * and whether an index exists yet.
 */
#include "tools/backup_plan.h"

#include <cstdio>
#include <unordered_map>

#include "app/app.h"
#include "files/walker.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

namespace {

constexpr const char* kTestDriveName = "My Passport (E:)";
constexpr int64_t kTestDriveFree = 800'000'000'000;
constexpr int64_t kTestDriveTotal = 1'000'000'000'000;

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

const char* kindWord(platform::DriveKind k) { return k == platform::DriveKind::Removable ? "usb" : "drive"; }

Json driveRecord(const std::string& name, const std::string& path, const char* kind, int64_t free, int64_t total,
                 bool system) {
  Json d;
  d["name"] = name;
  d["path"] = path;
  d["kind"] = kind;
  d["free"] = free;
  d["total"] = total;
  d["system"] = system;
  return d;
}

}  // namespace

bool isSysDrive(const std::string& drive) { return platform::onSystemDrive(drive); }

Result<BackupDest> backupRoot(const platform::Volumes& volumes, const platform::Environment& env,
                              const std::string& requested) {
  std::string drive = trimmed(requested);
  if (drive.empty()) return Err::of("pick a drive first", ErrKind::BadRequest);
  if (isSysDrive(drive))
    return Err::of(std::string("pick another drive: this is the drive ") + platform::kSystemTitle + " is on",
                   ErrKind::BadRequest);
  // The listed root, not the request's spelling, is where the backup goes:
  // on a case-sensitive system the other spelling is another folder.
  std::string root;
  // The test drive must match exactly and is taken first; listed drives match without case, and
  // the first match wins because the loop only fills an empty root.
  if (!env.testDrive.empty() && drive == env.testDrive) root = env.testDrive;
  for (const auto& d : volumes.drives())
    if (root.empty() && equalsNoCase(d.path, drive)) root = d.path;
  if (root.empty()) return Err::of("that drive is not connected", ErrKind::NotFound);
  // Here root is the drive's listed root: it fills BackupDest::drive, and the backup folder below
  // it fills BackupDest::root.
  return BackupDest{root, joinPath(root, kBackupDirName)};
}

int64_t freeOn(const std::string& drive) { return platform::freeSpace(drive); }

std::vector<std::string> backupSources(const std::string& home) {
  std::vector<std::string> out;
  if (home.empty()) return out;
  for (const char* word : {"Documents", "Pictures", "Desktop"}) {
    std::string p = joinPath(home, word);
    if (platform::statPath(p).isDir) out.push_back(p);
  }
  return out;
}

std::string copyRelPath(const std::string& backupRoot, const std::string& copy) {
  std::string rest;
  const std::string mine = backupRoot + platform::kSep;
  // The copy must be strictly longer than root plus separator, so the root itself gives an empty
  // result.
  if (copy.size() > mine.size() && copy.compare(0, mine.size(), mine) == 0) {
    rest = copy.substr(mine.size());
  } else {
    // Written where the drive had another root: what follows the backup
    // folder's name, split by the separator that follows it there.
    for (char sep : {'/', '\\'}) {
      const std::string marker = std::string(kBackupDirName) + sep;
      size_t at = copy.find(marker);
      // The marker counts only at the start or right after a separator, so a folder whose name
      // merely ends in the backup folder's name is not taken; '/' is tried before '\\'.
      if (at == std::string::npos || (at > 0 && copy[at - 1] != '/' && copy[at - 1] != '\\')) continue;
      rest = copy.substr(at + marker.size());
      for (char& c : rest)
        if (c == sep) c = platform::kSep;
      break;
    }
  }
  // Never a way out of the backup folder.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(platform::kSep, start);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  return rest;
}

BackupPlan planBackup(const platform::Volumes& volumes, const std::string& homeAsGiven, const std::string& backupRoot,
                      const std::atomic<bool>* cancel) {
  // The index is read before the walk, so entries written by a backup after this point are not
  // seen by this plan.
  const BackupIndex index = readIndex(backupRoot);
  // The walker hands over cleaned paths: the home folder is compared cleaned too.
  const std::string home = homeAsGiven.empty() ? std::string() : cleanPath(homeAsGiven);
  BackupPlan plan;
  std::vector<bkFile> found;
  WalkOptions w;
  w.skipSystem = true;
  w.volumes = &volumes;
  w.cancel = cancel;
  w.onUnreadable = [&](const std::string& folder) { plan.unreadable.push_back(folder); };
  std::string prefix = home;
  // With the trailing separator, a sibling such as "/home/annex" cannot pass for a file under
  // "/home/ann", and the home folder itself is excluded at the size test below.
  if (!prefix.empty() && !platform::isSep(prefix.back())) prefix += platform::kSep;
  for (const auto& source : backupSources(home)) {
    (void)walkFiles(source, w, {}, [&](const FileInfo& f) {
      if (f.path.size() <= prefix.size() || f.path.compare(0, prefix.size(), prefix) != 0) return;
      found.push_back({f.path, f.path.substr(prefix.size()), f.size, f.mtime});
    });
    // The walker also gets the cancel flag; this check stops the remaining source folders from
    // being walked at all.
    if (cancel && cancel->load()) break;
  }
  // Names that differ only in case share one index entry, which then cannot
  // vouch for either of them: such files are always copied.
  std::unordered_map<std::string, int> perKey;
  std::vector<std::string> keys;
  keys.reserve(found.size());
  // keys runs parallel to found, so keys[i] remains usable after found[i] is moved out below;
  // perKey counts how many found files share each key.
  for (const auto& f : found) ++perKey[keys.emplace_back(indexKey(f.rel))];

  // The index only says a copy was made; the copy itself must still be there.
  auto drive = platform::DriveDir::open(dirOf(backupRoot), baseOf(backupRoot), false);
  auto copyThere = [&](const bkEntry& e) {
    if (!drive.ok()) return false;
    const std::string rel = copyRelPath(backupRoot, e.c);
    if (rel.empty()) return false;
    platform::FileStat st = drive.value.stat(rel);
    // False when the drive could not be opened, the indexed name maps to no path below the root,
    // or the entry there is not a regular file of the indexed size.
    return st.isFile && st.size == e.s;
  };
  for (size_t i = 0; i < found.size(); ++i) {
    auto e = index.find(keys[i]);
    // Unchanged only when all hold: the key is unique among found files, the index has it, size
    // and modification time both match, and the copy is on the drive. Anything else is copied and
    // its size added to bytes.
    if (perKey[keys[i]] == 1 && e != index.end() && e->second.s == found[i].size && e->second.m == found[i].mt &&
        copyThere(e->second)) {
      ++plan.same;
      continue;
    }
    plan.bytes += found[i].size;
    plan.files.push_back(std::move(found[i]));
  }
  return plan;
}

std::string dayFolder(const std::string& backupRoot, int64_t unixMillis) {
  auto t = platform::localTime(unixMillis);
  char name[32];
  // Zero-padded local date such as "2031-04-07"; the buffer is far larger than the ten characters
  // plus terminator needed.
  std::snprintf(name, sizeof name, "%04d-%02d-%02d", t.year, t.month, t.day);
  return joinPath(backupRoot, name);
}

Reply hToolDrives(App& app, const Request&) {
  Json list = Json::array();
  for (const auto& d : app.volumes().drives()) {
    // Remote drives never appear; every other drive is listed with its system flag so the page can
    // mark the system drive.
    if (d.kind == platform::DriveKind::Remote) continue;
    list.push_back(driveRecord(d.name, d.path, kindWord(d.kind), d.free, d.total, isSysDrive(d.path)));
  }
  const std::string& test = app.env().testDrive;
  // The test drive is appended after the real drives with a fixed name, kind "usb", fixed free and
  // total figures, and is never marked as the system drive.
  if (!test.empty()) list.push_back(driveRecord(kTestDriveName, test, "usb", kTestDriveFree, kTestDriveTotal, false));
  return list;
}

Reply hBackupPlan(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::string drive = b.str("drive");  // an unreadable body counts as no drive
  auto dest = backupRoot(app.volumes(), app.env(), drive);
  if (!dest.ok()) return dest.err;
  // No cancel flag: the plan reply always walks every source folder to the end.
  BackupPlan plan = planBackup(app.volumes(), app.env().home, dest.value.root, nullptr);
  Json out;
  out["new"] = static_cast<int64_t>(plan.files.size());
  out["same"] = plan.same;
  out["bytes"] = plan.bytes;
  // Free space is read for the drive root, not the backup folder, which may not exist yet.
  out["free"] = freeOn(dest.value.drive);
  out["dest"] = dayFolder(dest.value.root, platform::nowMillis());
  Json sources = Json::array();
  for (const auto& s : backupSources(app.env().home)) sources.push_back(baseOf(s));
  // An empty source list is sent as null rather than an empty array.
  out["sources"] = sources.empty() ? Json(nullptr) : sources;
  // first is true when the backup root holds no index file, including when the backup folder does
  // not exist.
  out["first"] = !platform::statPath(joinPath(dest.value.root, kIndexName)).exists;
  return out;
}

}  // namespace halvo
