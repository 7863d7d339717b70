#include "undo/journal.h"

#include "files/mover.h"
#include "files/paths.h"
#include "organize/apply_state.h"
#include "platform/platform.h"

namespace halvo {

Reply hUndo(const Request&) {
  // A running organize job keeps rewriting its journal; undoing underneath it
  // would be overwritten by the job.
  if (organizeApplyUnfinished()) return Err::of("Halvo is busy. Wait for it to finish.");

  auto logs = undoLogs();
  if (logs.empty()) return Err::of("Nothing to undo");
  const std::string& path = logs.back();
  auto text = platform::readFile(path);
  if (!text.ok()) return text.err;

  UndoLog log;
  if (auto parsed = parseUndoLog(text.value); parsed.ok()) log = std::move(parsed.value);

  int64_t restored = 0;
  Json failed = nullptr;
  std::vector<UndoEntry> kept;
  auto fail = [&](const std::string& p, const Err& e, const UndoEntry& entry) {
    if (failed.is_null()) failed = Json::array();
    Json f;
    f["path"] = p;
    f["error"] = e.text();
    failed.push_back(std::move(f));
    kept.push_back(entry);
  };
  const std::string prefix = kRecycleBinPrefix;
  for (auto it = log.moves.rbegin(); it != log.moves.rend(); ++it) {
    const UndoEntry& m = *it;
    if (m.to.size() >= prefix.size() && m.to.compare(0, prefix.size(), prefix) == 0) {
      if (Err e = platform::restoreFromRecycleBin(m.from); !e.ok()) {
        fail(m.from, e, m);
        continue;
      }
    } else {
      if (Err e = moveFile(m.to, m.from); !e.ok()) {
        fail(m.to, e, m);
        continue;
      }
      removeEmptyParents(dirOf(m.to));
    }
    ++restored;
  }

  if (!kept.empty()) {
    UndoLog rest{log.when, kept};
    std::string body = formatUndoLog(rest);
    // Write beside and rename over, so a crash never leaves half a journal.
    std::string tmp = path + ".tmp";
    (void)platform::removeFile(tmp);
    if (platform::writeNewFile(tmp, body).ok()) (void)platform::replaceFile(tmp, path);
  } else {
    (void)platform::renameNoReplace(path, path + ".done");
  }

  Json out;
  out["failed"] = failed;
  out["restored"] = restored;
  return out;
}

}  // namespace halvo
