// The undo journal: one file per batch of moves in the data folder's "undo"
// folder, newest last by name; and "recycled.txt", the list of removed files.
// The journal functions take no lock.
#pragma once

#include <string>
#include <vector>

#include "app/api.h"

namespace halvo {

struct UndoEntry {
  std::string from;
  std::string to;  // or "recyclebin:" + from
};

struct UndoLog {
  std::string when;  // local "2024-03-05 14:07:09"
  std::vector<UndoEntry> moves;
};

// The "undo" folder of the data folder.
std::string undoDir();
// Full paths of the journal files ("*.json"), oldest first.
std::vector<std::string> undoLogs();
// null when there is nothing to undo, else {when, count} of the newest journal.
Json undoSummary();

}  // namespace halvo
