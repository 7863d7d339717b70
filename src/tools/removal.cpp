#include "tools/removal.h"

#include <algorithm>

#include "app/app.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "tools/listed_item.h"
#include "undo/batch.h"
#include "undo/journal.h"
#include "util/paths.h"

namespace halvo {

namespace {

constexpr const char* kNotListed = "not in the list, look again";
constexpr const char* kChanged = "changed since the list \u2014 look again";

struct Planned {
  std::string path;
  Listed listed;
  size_t entry = 0;    // its journal entry
  size_t pos = 0;      // its place in the request
  std::string parkAt;  // empty when it goes to the recycle bin
};

// The parking folder of a file's volume.
std::string trashFolder(const platform::Volumes& vol, const std::string& path) {
  std::string root = vol.volumeRoot(path);
  if (root.empty()) root = platform::volumeName(path) + std::string(1, platform::kSep);
  return joinPath(root, kTrashFolder);
}

FileCheck checkOf(const Listed& l) { return FileCheck{l.size, l.mtime, l.id}; }

// Sends one file to the recycle bin or parks it; a volume found only now to
// have no recycle bin gets its parking move journaled before the file moves.
Err removeOne(App& app, BatchAct& act, const Planned& p, Taken& parked) {
  const platform::Volumes& vol = app.volumes();
  if (!p.parkAt.empty()) return moveFile(p.path, p.parkAt, &app.fileOps().copyBytes);
  std::string trashed;
  Err e = vol.moveToRecycleBin(p.path, &trashed);
  if (e.ok()) {
    act.trashedAs(trashed);
    return e;
  }
  if (!e.is(ErrKind::NoRecycleBin)) return e;
  std::string target = uniquePath(joinPath(trashFolder(vol, p.path), baseOf(p.path)), &parked);
  parked.add(target);
  if (Err j = act.redirect(p.path, target); !j.ok()) return j;
  return moveFile(p.path, target, &app.fileOps().copyBytes);
}

}  // namespace

Result<RemovalOutcome> removeListed(App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return Err::of("Nothing selected", ErrKind::BadRequest);
  const platform::Volumes& vol = app.volumes();
  RemovalOutcome out;
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> failed;
  auto fail = [&failed](size_t pos, const std::string& p, std::string why) {
    failed.push_back({pos, {p, std::move(why)}});
  };
  auto report = [&] {
    std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) out.failed.push_back(std::move(f.second));
  };

  auto batch = Batch::claim(app, kToolsBatch);
  if (!batch.ok()) return batch.err;
  // Plan every removal; the runner journals the plan before the first file
  // goes.
  std::vector<BatchStep> steps;
  std::vector<Planned> plan;
  Taken parked(true);  // parking folders are on sticks, whose names mostly ignore case
  for (size_t pos = 0; pos < paths.size(); ++pos) {
    Planned p;
    p.path = paths[pos];
    p.pos = pos;
    if (!listedAllowed(app).find(p.path, &p.listed)) {
      fail(pos, p.path, kNotListed);
      continue;
    }
    switch (lookAgain(p.path, checkOf(p.listed))) {
      case Seen::Gone: fail(pos, p.path, "file is gone"); continue;
      case Seen::Changed: fail(pos, p.path, kChanged); continue;
      case Seen::Same: break;
    }
    if (!vol.hasRecycleBin(p.path)) {
      p.parkAt = uniquePath(joinPath(trashFolder(vol, p.path), baseOf(p.path)), &parked);
      parked.add(p.parkAt);
    }
    p.entry = steps.size();
    steps.push_back({p.path, checkOf(p.listed), {p.path, p.parkAt.empty() ? kRecycleBinPrefix + p.path : p.parkAt}});
    plan.push_back(std::move(p));
  }
  if (plan.empty()) {
    report();
    return out;
  }
  if (Err e = batch.value.plan(kToolsBatch, std::move(steps)); !e.ok()) return e;

  auto planOf = [&](const BatchStep& s) -> const Planned& { return plan[&s - batch.value.steps().data()]; };
  BatchHooks hooks;
  hooks.changed = kChanged;
  hooks.act = [&](const BatchStep& s, BatchAct& act) { return removeOne(app, act, planOf(s), parked); };
  hooks.after = [&](const BatchStep& s, const Err& e) {
    const Planned& p = planOf(s);
    if (!e.ok()) {
      fail(p.pos, p.path, e.text());
      return;
    }
    out.recycled.push_back(p.path);
    out.freed += p.listed.size;
  };
  (void)batch.value.run(hooks);
  app.journal().logRecycle(out.recycled);
  report();
  return out;
}

Reply hToolRecycle(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::vector<std::string> paths = b.strs("paths");
  if (!b.err().ok()) return b.err();  // the reader's own sentence: this is no selection at all
  auto r = removeListed(app, paths);
  if (!r.ok()) return r.err;
  Json failed = Json::array();
  for (const auto& [path, error] : r.value.failed) failed.push_back(Json{{"path", path}, {"error", error}});
  Json out;
  out["recycled"] = r.value.recycled;
  out["failed"] = std::move(failed);
  out["freed"] = r.value.freed;
  return out;
}

}  // namespace halvo
