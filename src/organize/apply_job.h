// The organize apply job: moves the files of the last preview that the user
// left ticked, one after the other, with the file mover; the status route
// reports its progress, with the bytes copied when files cross to another
// volume.
//
// Written ahead: before the job starts, every move is in an undo journal on
// the disk, so a kill at any point leaves a journal from which undo puts back
// every file that moved. At the end the journal keeps only the moves made.
//
// Threads and locks: the job's own lock `mu` guards its fields; it is never
// held during a file operation, nor while another lock is taken. The job
// slot is the job registry's; the last preview has its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/api.h"
#include "jobs/jobs.h"
#include "organize/plan.h"
#include "undo/file_failure.h"
#include "util/thread_annotations.h"

namespace halvo {

class ApplyJob : public Job {
 public:
  static constexpr JobKind kKind = JobKind::OrganizeApply;
  JobKind kind() const override { return kKind; }
  bool working() const override EXCLUDES(mu);

  ApplyJob(int64_t total, int64_t startedAt) : total(total), started(startedAt) {}

  const int64_t total;
  const int64_t started;
  mutable Mutex mu;
  int64_t done GUARDED_BY(mu) = 0;
  int64_t moved GUARDED_BY(mu) = 0;
  bool copying GUARDED_BY(mu) = false;
  int64_t copyTotal GUARDED_BY(mu) = 0;
  bool finished GUARDED_BY(mu) = false;
  std::vector<FileFailure> failed GUARDED_BY(mu);
};

// Starts a job over the moves of the last preview with the ids. Errors:
// "Nothing selected", "Already moving files", the busy sentence while
// another batch or an undo runs, or the journal's sentence when the undo
// list cannot be written (nothing moves then).
Err startApply(App& app, const std::vector<int64_t>& ids);

// The status reply: {"none": true} before the first job. copyBytes is the
// process's copy counter.
Json applyStatus(const ApplyJob* job, int64_t copyBytes);

Reply hOrgApply(App& app, const Request& req);
Reply hOrgStatus(App& app, const Request& req);

}  // namespace halvo
