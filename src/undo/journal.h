// The undo journal: one file per batch of moves in the data folder's "undo"
// folder, newest last by name; and "recycled.txt", the list of removed files.
// The journal functions take no lock; concurrent batches each get a file of
// their own (names are created exclusively).
#pragma once

#include <string>
#include <vector>

#include "app/api.h"
#include "util/err.h"

namespace halvo {

struct UndoEntry {
  std::string from;
  std::string to;  // or "recyclebin:" + from
};

struct UndoLog {
  std::string when;  // local "2024-03-05 14:07:09"
  std::vector<UndoEntry> moves;
};

inline constexpr const char* kRecycleBinPrefix = "recyclebin:";

// The "undo" folder of the data folder.
std::string undoDir();
// Full paths of the journal files ("*.json"), oldest first.
std::vector<std::string> undoLogs();
// null when there is nothing to undo, else {when, count} of the newest journal.
Json undoSummary();

// The journal text: indented by one blank per level, no final line end.
std::string formatUndoLog(const UndoLog& log);
// Parses a journal; an error when the text is not a journal.
Result<UndoLog> parseUndoLog(const std::string& text);
// Writes one new journal file for the batch, named after the current time.
// Failures are ignored: the batch is done but cannot be undone.
void saveUndo(const std::vector<UndoEntry>& moves);
// Appends one dated line per path to "recycled.txt"; failures are ignored.
void logRecycle(const std::vector<std::string>& paths);
// Removes the folder if empty, then its emptied parents: at most three.
void removeEmptyParents(const std::string& folder);

// The undo route: puts the newest batch back, last move first.
Reply hUndo(const Request& req);

}  // namespace halvo
