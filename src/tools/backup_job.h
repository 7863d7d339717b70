// The backup job: copies what the plan finds new or changed into today's day
// folder on the chosen drive, one file after the other, each through a
// ".halvo-part" temporary that gets its final name only when complete, and
// records every copy in the drive's index so the next backup skips it.
//
// Threads and locks: the job runs on one background task. Its own lock `mu`
// guards the fields marked so; `bytesDone` and `cancel` are atomics written
// without it. No lock is held during a file operation. The registry's backup
// slot holds the current job; a start checks the running job and installs the
// new one in one step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/api.h"
#include "files/file_ops.h"
#include "jobs/jobs.h"
#include "platform/platform.h"
#include "tools/backup_plan.h"
#include "util/err.h"
#include "util/thread_annotations.h"

namespace halvo {

enum class BackupPhase { Planning, Copying, Done, Cancelled, Error };
const char* wireName(BackupPhase p);

// Space that must stay free on the drive beyond the bytes to copy.
inline constexpr int64_t kSpaceMargin = 50'000'000;
// Failures the status lists at most; files attempted between index saves.
inline constexpr size_t kMaxFailedListed = 200;
inline constexpr int64_t kIndexSaveEvery = 200;

struct FailedCopy {
  std::string path;   // the source file
  std::string error;  // why it was not copied
};

class BackupJob : public Job {
 public:
  static constexpr JobKind kKind = JobKind::Backup;
  JobKind kind() const override { return kKind; }
  bool working() const override;
  // A backup only reads the user's files: scans and organize jobs may run beside it.
  bool blocksOthers() const override { return false; }

  explicit BackupJob(int64_t startedAt) : started(startedAt) {}

  const int64_t started;  // ms since 1970 UTC
  mutable Mutex mu;
  BackupPhase phase GUARDED_BY(mu) = BackupPhase::Planning;
  int64_t total GUARDED_BY(mu) = 0;
  int64_t done GUARDED_BY(mu) = 0;  // attempted, successful or not
  int64_t skipped GUARDED_BY(mu) = 0;
  int64_t bytesTotal GUARDED_BY(mu) = 0;
  std::string dest GUARDED_BY(mu);
  std::string err GUARDED_BY(mu);
  std::vector<FailedCopy> failed GUARDED_BY(mu);  // the first kMaxFailedListed
  // Every chunk written to the drive, also of copies that later failed.
  std::atomic<int64_t> bytesDone{0};
};

// What a run needs of the application. The pointers outlive the run.
struct BackupContext {
  const platform::Volumes* volumes = nullptr;
  FileOps* fileOps = nullptr;
  std::string home;
  BackupDest dest;
};

// Ok when the bytes fit on the drive with the margin to spare, or when the
// free space is unknown (-1); else "not enough space on the drive: ...".
Err spaceCheck(int64_t bytes, int64_t free);
// Why the drive's file system cannot take this file (a name it refuses, a
// size above its limit); ok when it can.
Err fitsOn(const platform::VolumeFormat& format, const bkFile& f);
// The failure listed for a folder the plan could not read.
inline constexpr const char* kUnreadableFolder = "this folder could not be read, so its files were not backed up";

// Copies source to rel below the day folder through rel + ".halvo-part",
// making its folders; nothing on the way is followed if it is a link. The
// copy gets the planned modification time before its final name, so a file
// under a final name with that time and the planned size is complete. A copy
// that does not complete leaves nothing behind; the cancel flag ends it with
// "cancelled".
Err copyOne(const std::string& source, const platform::DriveDir& day, const std::string& rel, int64_t mtime,
            BackupJob& job);
// The whole background body of one backup.
void runBackup(BackupJob& job, const BackupContext& ctx);

// The status reply of a job (null: no backup yet).
Json backupStatus(const BackupJob* job);

Reply hBackupStart(App& app, const Request& req);
Reply hBackupStatus(App& app, const Request& req);
Reply hBackupCancel(App& app, const Request& req);

}  // namespace halvo
