// Recycling duplicates: the extra copies the user confirmed go to the system's
// recycle bin, or, on a volume without one, to a "Halvo Duplicates" folder at
// that volume's root (journaled so that Undo can bring them back).
//
// Only paths of the current scan's groups are accepted, and never every copy
// of a group. Recycle requests are serialised by a lock of their own, held for
// the whole request, so two requests keeping different copies cannot together
// remove all of them. The scan job's lock is taken only for the safety check
// and for shrinking the groups, never during a file operation.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "app/api.h"
#include "dupes/scan_job.h"

namespace halvo {

inline constexpr const char* kParkFolder = "Halvo Duplicates";

// Drops the gone paths from every group and every group left with fewer than
// two files; ids, sizes, hashes and order stay. Returns the new wasted bytes.
int64_t shrinkGroups(std::vector<DupGroup>& groups, const std::unordered_set<std::string>& gone);

Reply hRecycle(const Request& req);

}  // namespace halvo
