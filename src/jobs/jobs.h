// The job registry: every background job of the process (the scan with its
// pictures step, the organize apply, the backup) is known here, one current
// job per kind. A finished job stays current, and its status keeps answering,
// until the next start of its kind replaces it.
//
// Adding a kind of job is one registration: a subclass of Job naming its kind.
// The busy test, the idle watchdog and quit ask the registry, never a job's
// module.
//
// Locks: the registry lock guards only the slots; it is held to read or
// replace a slot and never while a job's own lock is taken (jobs are asked
// about their state after it is released). Starts are serialised by a lock of
// their own, held across the busy test and the installation of the new job.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "util/err.h"
#include "util/thread_annotations.h"

namespace halvo {

// Batch: the one batch that changes files (a removal, a sort, an undo).
enum class JobKind { Scan, OrganizeApply, Backup, Batch };
inline constexpr size_t kJobKinds = 4;

class Job {
 public:
  virtual ~Job() = default;
  virtual JobKind kind() const = 0;
  // True until the job has reached a final phase.
  virtual bool working() const = 0;
  // True when, while working, it keeps other jobs that change files from
  // starting (a backup only reads the user's files, so it does not).
  virtual bool blocksOthers() const { return true; }

  // Set by a cancel route or by quit; every worker of the job reads it.
  std::atomic<bool> cancel{false};
};

class JobRegistry {
 public:
  // The current job of J's kind; null before the first start.
  template <class J>
  std::shared_ptr<J> current() const {
    return std::static_pointer_cast<J>(slot(J::kKind));
  }
  // Makes the job the current one of its kind when no job that blocks others
  // is working; else a Busy error with the sentence, and nothing changes.
  Err startIfIdle(std::shared_ptr<Job> job, const char* busySentence) EXCLUDES(startMu_, mu_);
  // Makes the job the current one of its kind unless that kind's current job
  // is working (jobs of other kinds are not asked); else a Busy error with
  // the sentence. `prepare`, when given, runs between the test and the
  // installation, and its error stops the start.
  Err startIfKindIdle(std::shared_ptr<Job> job, const char* busySentence, const std::function<Err()>& prepare = {})
      EXCLUDES(startMu_, mu_);
  // Makes the job the current one of its kind, whatever runs.
  void install(std::shared_ptr<Job> job) EXCLUDES(mu_);

  // A job that blocks others is working (scans and organize applies).
  bool busy() const EXCLUDES(mu_);
  // The current job of the kind is working.
  bool working(JobKind k) const EXCLUDES(mu_);
  // Any job is working (the idle watchdog waits for all of them).
  bool anyWorking() const EXCLUDES(mu_);
  // Asks every working job to stop.
  void cancelAll() EXCLUDES(mu_);

 private:
  std::shared_ptr<Job> slot(JobKind k) const EXCLUDES(mu_);
  std::array<std::shared_ptr<Job>, kJobKinds> all() const EXCLUDES(mu_);

  Mutex startMu_;  // serialises starts: busy test + install
  mutable Mutex mu_;
  std::array<std::shared_ptr<Job>, kJobKinds> slots_ GUARDED_BY(mu_);
};

}  // namespace halvo
