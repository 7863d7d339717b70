// Recycling duplicates: the extra copies the user confirmed go to the system's
// recycle bin, or, on a volume without one, to a "Halvo Duplicates" folder at
// that volume's root. Every move is journaled ahead so that Undo can bring
// the files back.
//
// Only paths of the current scan's groups are accepted, and never every copy
// of a group. Recycle requests are serialised by the App's recycle lock, held
// for the whole request, so two requests keeping different copies cannot
// together remove all of them. The scan job's lock is taken only for the
// safety check and for shrinking the groups, never during a file operation.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "app/api.h"
#include "dupes/scan_job.h"
#include "undo/file_failure.h"

namespace halvo {

inline constexpr const char* kParkFolder = "Halvo Duplicates";

struct RecycleOutcome {
  std::vector<std::string> recycled;  // in the order asked
  std::vector<FileFailure> failed;
  int64_t freed = 0;
  int parked = 0;
};

// Removes the asked copies of the current scan's groups. Request-wide
// problems (nothing asked, no finished scan, every copy of a group asked, no
// undo list) are errors and move nothing; per-file problems are failures.
// A file moves only when, both as the batch is planned and right before its
// move, it is still the file the scan listed (same file, size and time,
// reached through the same folders) and a copy that stays in its group is
// still there as listed; otherwise it stays and the failure says which.
Result<RecycleOutcome> recycleDuplicates(App& app, const std::vector<std::string>& paths);

// Drops the gone paths from every group and every group left with fewer than
// two files; ids, sizes, hashes and order stay. Returns the new wasted bytes.
int64_t shrinkGroups(std::vector<DupGroup>& groups, const std::unordered_set<std::string>& gone);

Reply hRecycle(App& app, const Request& req);

}  // namespace halvo
