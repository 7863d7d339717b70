// External drives and the backup plan: the tool's drive list, the check of
// the chosen drive, and which files of Documents, Pictures and Desktop a
// backup to that drive would copy. Nothing here writes to any disk.
//
// The plan reads only folder metadata and the drive's index; it takes no lock
// and may run beside a running backup job.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"
#include "platform/platform.h"
#include "tools/backup_index.h"
#include "util/err.h"

namespace halvo {

// One file a backup would copy.
struct bkFile {     // NOLINT(readability-identifier-naming): the record's name in the design
  std::string src;  // full path on the PC
  std::string rel;  // relative to the home folder, in its case on disk
  int64_t size = 0;
  int64_t mt = 0;  // modification time, ms since 1970 UTC
};

struct BackupPlan {
  std::vector<bkFile> files;  // new or changed, in the walker's order
  int64_t same = 0;           // unchanged since the index recorded them
  int64_t bytes = 0;          // total size of files
  // Folders the walk could not read: their files are not in the plan.
  std::vector<std::string> unreadable;
};

// The chosen drive, checked.
struct BackupDest {
  std::string drive;  // the drive's root as listed
  std::string root;   // drive/Halvo Backup
};

// True when the drive is the one the operating system runs from.
bool isSysDrive(const std::string& drive);
// Checks the requested drive: "pick a drive first", "pick another drive: this
// is the drive Windows is on" (the system's own name), "that drive is not
// connected".
Result<BackupDest> backupRoot(const platform::Volumes& volumes, const platform::Environment& env,
                              const std::string& requested);
// Free bytes on the volume that holds the drive; -1 when unknown.
int64_t freeOn(const std::string& drive);
// Documents, Pictures and Desktop under the home folder, those that exist.
std::vector<std::string> backupSources(const std::string& home);
// What a backup to the root would copy. A file counts as unchanged only when
// the index says so and its copy is still on the drive (below the backup
// root, reached without a link) with the indexed size. The home folder may be
// spelled any way (a trailing separator, "." elements). The cancel flag (may
// be null) stops the walk early; what was found so far stays in the plan.
BackupPlan planBackup(const platform::Volumes& volumes, const std::string& home, const std::string& backupRoot,
                      const std::atomic<bool>* cancel);
// Where a copy the index names lies below the backup root, as a path
// relative to it; empty when the name is not below a "Halvo Backup" folder.
// The drive may have been mounted elsewhere, or written by Windows, then.
std::string copyRelPath(const std::string& backupRoot, const std::string& copy);
// The day folder of a run at the time: root/year-month-day (local date).
std::string dayFolder(const std::string& backupRoot, int64_t unixMillis);

Reply hToolDrives(App& app, const Request& req);
Reply hBackupPlan(App& app, const Request& req);

}  // namespace halvo
