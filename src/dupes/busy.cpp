#include "dupes/busy.h"

#include "dupes/scan_job.h"
#include "organize/apply_state.h"

namespace halvo {

bool busy() {
  // The organize job's slot and the scan slot are read one after the other,
  // never both locks at once.
  if (organizeApplyUnfinished()) return true;
  auto job = currentScan();
  if (!job) return false;
  std::lock_guard<std::mutex> lk(job->mu);
  return workingPhase(job->phase);
}

}  // namespace halvo
