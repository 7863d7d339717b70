// The undo route: puts the newest batch back, last move first.
#pragma once

#include <string>
#include <vector>

#include "app/api.h"
#include "dupes/recycle.h"

namespace halvo {

struct UndoOutcome {
  int64_t restored = 0;
  std::vector<FileFailure> failed;  // in the order tried
};

// Puts back the moves of the newest journal that are still to be undone.
// A journal that cannot be read or is damaged stays where it is, and the
// answer is an error: nothing moves.
Result<UndoOutcome> undoLatest(App& app);

Reply hUndo(App& app, const Request& req);

}  // namespace halvo
