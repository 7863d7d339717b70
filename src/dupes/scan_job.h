// The duplicate scan as a background job: it runs the scan's stages
// (scan_stages.h) in order on its own task, shows their counters while they
// run and publishes the groups, each with the copy to keep first.
//
// Threads and locks:
// - The current job is the job registry's scan slot; the registry's lock is
//   never held while a job's own lock is taken. Starts go through the
//   registry, which serialises the busy test and the installation.
// - A job's own lock `mu` guards phase, realRoot, skipped, groups, wasted,
//   listed, finished and error. The counters (`counts`) are atomics, changed
//   without the lock by one atomic add or store; the status route reads them
//   while holding `mu`. `cancel` is an atomic flag that any thread may set.
// - No lock is ever held during a file operation: the stages take none, so
//   a status request answers while files are read. Only the listing's note
//   of a skipped folder takes `mu`, around the list alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/api.h"
#include "dupes/scan_stages.h"
#include "jobs/jobs.h"
#include "util/thread_annotations.h"

namespace halvo {

enum class ScanPhase { Listing, Hashing, Pictures, Done, Cancelled };
// The phase as the status reply names it.
const char* wireName(ScanPhase p);
// True for the phases in which the job still works.
bool workingPhase(ScanPhase p);

class ScanJob : public Job {
 public:
  static constexpr JobKind kKind = JobKind::Scan;
  JobKind kind() const override { return kKind; }
  bool working() const override;

  const std::string root;  // as the request gave it; constant
  mutable Mutex mu;        // guards the fields below that are not atomic
  ScanPhase phase GUARDED_BY(mu) = ScanPhase::Listing;
  // The root with every link resolved, as the listing began; empty when it
  // could not be resolved. Removal compares each file's folder against it.
  std::string realRoot GUARDED_BY(mu);
  ScanCounters counts;
  std::vector<std::string> skipped GUARDED_BY(mu);  // first 50 skipped folders
  std::vector<DupGroup> groups GUARDED_BY(mu);      // set when the phase becomes Done
  int64_t wasted GUARDED_BY(mu) = 0;
  const int64_t started;
  int64_t listed GUARDED_BY(mu) = 0;
  int64_t finished GUARDED_BY(mu) = 0;
  std::string error GUARDED_BY(mu);

  ScanJob(std::string r, int64_t startedAt) : root(std::move(r)), started(startedAt) {}
  // What the job lends its stages: its counters and its stop flag.
  ScanProgress progress() { return {counts, cancel}; }
};

inline constexpr size_t kMaxSkipped = 50;

// Sets the phase under the job lock; a final phase also sets `finished`.
void setPhase(ScanJob& job, ScanPhase phase);

// The whole background body of one scan: the stages in order, the phase set
// as each begins, the groups published under the job lock at the end.
void runScan(const std::shared_ptr<ScanJob>& job, const ScanOptions& opt);

// The status reply of a job (null: no scan yet), written as it streams.
// With a limit of 0 or more, a finished job's reply holds at most that many
// groups and `groupCount`, the number of all groups; a negative limit sends
// every group.
std::string scanStatusText(const ScanJob* job, int64_t limit = -1);

// The most groups one /api/scan/groups reply holds.
inline constexpr int64_t kGroupsPageMax = 5000;
// The finished job's groups from index `from`, at most `count`, with
// `groupCount` and the job's `started` (so a page can tell that a newer scan
// replaced the one it reads).
std::string scanGroupsText(const ScanJob* job, int64_t from, int64_t count);

// Routes.
Reply hScanStart(App& app, const Request& req);
Reply hScanStatus(App& app, const Request& req);
Reply hScanGroups(App& app, const Request& req);
Reply hScanCancel(App& app, const Request& req);

}  // namespace halvo
