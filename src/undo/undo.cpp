#include "undo/undo.h"

#include "app/app.h"
#include "files/mover.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "undo/journal.h"

namespace halvo {

namespace {

// A journal written ahead may list moves that never happened (the batch was
// cut short): such an entry still has its file at `from` and nothing at its
// destination. Undo passes over it without a word.
bool neverMoved(const platform::Volumes& vol, const UndoEntry& m) {
  if (!platform::lstatPath(m.from).exists) return false;
  if (isRecycleBinEntry(m)) return !vol.inRecycleBin(m.from);
  return !platform::lstatPath(m.to).exists;
}

}  // namespace

Result<UndoOutcome> undoLatest(App& app) {
  // A running organize job keeps rewriting its journal; undoing underneath it
  // would be overwritten by the job.
  if (app.jobs().working(JobKind::OrganizeApply))
    return Err::of("Halvo is busy. Wait for it to finish.", ErrKind::Busy);

  const Journal& journal = app.journal();
  auto logs = journal.logs();
  if (logs.empty()) return Err::of("Nothing to undo", ErrKind::NotFound);
  const std::string& path = logs.back();
  auto text = platform::readFile(path);
  if (!text.ok()) return text.err;
  auto parsed = parseUndoLog(text.value);
  if (!parsed.ok()) {
    // Setting it aside would lose the batch for good; it stays for the user
    // (or support) to look at.
    return Err::of("The undo list of this batch is damaged; nothing was moved.", ErrKind::Other,
                   "undo: damaged journal " + path);
  }
  const UndoLog& log = parsed.value;

  UndoOutcome out;
  std::vector<UndoEntry> kept;
  auto fail = [&](const std::string& p, const Err& e, const UndoEntry& entry) {
    out.failed.push_back({p, e.text()});
    kept.push_back(entry);
  };
  for (auto it = log.moves.rbegin(); it != log.moves.rend(); ++it) {
    const UndoEntry& m = *it;
    if (neverMoved(app.volumes(), m)) continue;
    auto pass = app.fileOps().begin();
    if (!pass) {
      fail(isRecycleBinEntry(m) ? m.from : m.to, Err::of("Halvo is closing.", ErrKind::Closing), m);
      continue;
    }
    if (isRecycleBinEntry(m)) {
      if (Err e = app.volumes().restoreFromRecycleBin(m.from); !e.ok()) {
        fail(m.from, e, m);
        continue;
      }
    } else {
      if (Err e = moveFile(m.to, m.from, &app.fileOps().copyBytes); !e.ok()) {
        fail(m.to, e, m);
        continue;
      }
      removeEmptyParents(dirOf(m.to));
    }
    ++out.restored;
  }

  auto pass = app.fileOps().finishing();
  // Temporary copies that killed moves left go once their file is whole again.
  for (const auto& m : log.moves)
    if (!isRecycleBinEntry(m) && removeLeftoverParts(m.from, m.to)) removeEmptyParents(dirOf(m.to));
  if (!kept.empty()) {
    (void)rewriteJournal(path, {log.when, kept, log.kind});
  } else {
    (void)platform::renameNoReplace(path, path + ".done");
  }
  return out;
}

Reply hUndo(App& app, const Request&) {
  auto r = undoLatest(app);
  if (!r.ok()) return r.err;
  Json failed = nullptr;
  for (const auto& f : r.value.failed) failed.push_back(Json{{"path", f.path}, {"error", f.error}});
  Json out;
  out["failed"] = std::move(failed);
  out["restored"] = r.value.restored;
  return out;
}

}  // namespace halvo
