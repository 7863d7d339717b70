// The undo route: puts the newest batch back, last move first.
//
// An undo is a batch of its own: it takes the batch runner's slot, so it
// never runs beside a batch that changes files, nor beside another undo.
// It reads each recycle bin once, however many files come back from it, and
// runs either inside its request or, for the page, in the background with
// its progress in /api/batch/status.
#pragma once

#include <string>
#include <vector>

#include "app/api.h"
#include "undo/file_failure.h"

namespace halvo {

class BatchJob;

struct UndoOutcome {
  int64_t restored = 0;
  std::vector<FileFailure> failed;  // in the order tried
  std::string batch;                // the journal's file name, to leave it later
};

struct UndoOptions {
  // Sets this journal (its file name) aside first, with the entries that
  // could not be put back, and undoes the batch before it. Only when it is
  // still the newest; the files it lists stay where they are.
  std::string leave;
};

// Puts back the moves of the newest journal that are still to be undone.
// A damaged journal is set aside (".damaged") and the answer is an error:
// nothing moves, and the next undo reaches the batch before it. A file left
// at both ends of its move by a kill (the copy complete, the source not yet
// removed) comes back by removing the extra copy when the two are byte for
// byte the same; when they differ, the entry fails and is kept.
// "Halvo is busy. Wait for it to finish." while a batch or an undo runs.
Result<UndoOutcome> undoLatest(App& app, const UndoOptions& opts = {});

// The reply of /api/undo for an outcome.
Json undoReply(const UndoOutcome& out);

// /api/undo: {"background": true} starts the undo and answers {"started":
// true} at once (its end is in /api/batch/status); without it the reply is
// the outcome. {"leave": name}: see UndoOptions.
Reply hUndo(App& app, const Request& req);
// The running or last batch: {"none": true} before the first, else what it
// is, total, done, finished, and for a background undo its reply (`result`).
Reply hBatchStatus(App& app, const Request& req);

}  // namespace halvo
