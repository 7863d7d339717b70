#include "dupes/recycle.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/app.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "platform/platform.h"
#include "undo/batch.h"
#include "undo/journal.h"
#include "util/paths.h"

namespace halvo {

namespace {

// The parking folder for a file on a volume without a recycle bin: at the
// root of the file's own volume; the scanned root when that cannot be told.
std::string parkFolder(const platform::Volumes& v, const std::string& path, const std::string& scanRoot) {
  std::string root = v.volumeRoot(path);
  if (root.empty()) root = scanRoot;
  return joinPath(root, kParkFolder);
}

constexpr const char* kChanged = "changed since the scan \u2014 scan again";
constexpr const char* kKeptGone = "the copy you keep is gone \u2014 scan again";

// What the scan listed of the asked files' groups, copied under the job lock
// so that the files can be looked at again without it.
struct Listed {
  std::vector<std::vector<FileInfo>> groups;                      // the groups of asked files
  std::unordered_map<std::string, std::pair<size_t, size_t>> at;  // asked path -> (group, file)
  std::string root;                                               // the scanned root as the request gave it
  std::string realRoot;  // the same with every link resolved, as the scan began
};

// A file to remove, with where it is planned to go.
struct Planned {
  const FileInfo* file = nullptr;
  const std::vector<FileInfo>* group = nullptr;
  size_t entry = 0;    // its journal entry
  size_t pos = 0;      // its place in the request
  std::string parkAt;  // where it is parked; empty when it goes to the recycle bin
};

// The safety check, under the job lock: what the scan listed of the asked
// files, or the request-wide error. Every group keeps at least one copy.
Result<Listed> checkKeepsACopy(const ScanJob& job, const std::unordered_set<std::string>& asked) {
  Listed out;
  Lock lk(job.mu);
  if (job.phase != ScanPhase::Done) return Err::of("Please scan again first", ErrKind::BadRequest);
  for (const auto& g : job.groups) {
    size_t left = 0;
    for (const auto& f : g.files) left += asked.count(f.path) ? 0 : 1;
    if (left == 0) {
      std::string name = g.files.empty() ? std::string() : g.files[0].name;
      return Err::of("Every copy of " + name + " was selected. Keep at least one.", ErrKind::BadRequest);
    }
    if (left == g.files.size()) continue;
    for (size_t i = 0; i < g.files.size(); ++i)
      if (asked.count(g.files[i].path)) out.at.emplace(g.files[i].path, std::make_pair(out.groups.size(), i));
    out.groups.push_back(g.files);
  }
  out.root = job.root;
  out.realRoot = job.realRoot;
  return out;
}

// True when the path's folder is still the folder the scan listed it in: its
// real path is the root's real path (as the scan began) with the same folders
// below it. A folder swapped for a link since leads elsewhere and fails.
bool sameFolders(const std::string& path, const Listed& l) {
  if (l.realRoot.empty()) return false;
  const std::string dir = dirOf(path);
  const std::string base = cleanPath(l.root);
  std::string below;
  if (dir == base) {
    below.clear();
  } else if (base == "." && !isAbs(dir)) {
    below = dir;
  } else if (dir.size() > base.size() && dir.compare(0, base.size(), base) == 0 &&
             (platform::isSep(dir[base.size()]) || platform::isSep(base.back()))) {
    below = dir.substr(base.size());
  } else {
    return false;
  }
  auto real = platform::realPath(dir);
  return real.ok() && real.value == joinPath(l.realRoot, below);
}

// Looks at a listed file again: the batch runner's rule (same file, size
// and time), and reached through the same folders.
Seen lookAgain(const FileInfo& f, const Listed& l) {
  Seen seen = halvo::lookAgain(f.path, FileCheck{f.size, f.mtime, f.id});
  if (seen == Seen::Same && !sameFolders(f.path, l)) return Seen::Changed;
  return seen;
}

// The checks beyond the runner's own, or "" when the file may go: reached
// through the folders the scan listed, and a copy that stays in its group
// (another file, not a second name of this one) is still there as listed.
std::string whyItStays(const Planned& item, const std::unordered_set<std::string>& asked, const Listed& l) {
  if (!sameFolders(item.file->path, l)) return kChanged;
  for (const auto& kept : *item.group) {
    if (asked.count(kept.path) || platform::sameFile(kept.id, item.file->id)) continue;
    if (lookAgain(kept, l) == Seen::Same) return {};
  }
  return kKeptGone;
}

// The same with the file itself looked at first, as the plan does.
std::string whyNotPlanned(const Planned& item, const std::unordered_set<std::string>& asked, const Listed& l) {
  switch (lookAgain(*item.file, l)) {
    case Seen::Gone: return "file is gone";
    case Seen::Changed: return kChanged;
    case Seen::Same: break;
  }
  return whyItStays(item, asked, l);
}

// Sends one file to the recycle bin or parks it. A volume found only now to
// have no recycle bin gets its parking move journaled before the file moves.
Err removeOne(App& app, BatchAct& act, const Planned& item, const std::string& scanRoot, Taken& parkedNames,
              bool& parked) {
  const platform::Volumes& vol = app.volumes();
  const std::string& p = item.file->path;
  if (!item.parkAt.empty()) {
    Err e = moveFile(p, item.parkAt, &app.fileOps().copyBytes);
    parked = e.ok();
    return e;
  }
  std::string trashed;
  Err e = vol.moveToRecycleBin(p, &trashed);
  if (e.ok()) {
    act.trashedAs(trashed);
    return e;
  }
  if (!e.is(ErrKind::NoRecycleBin)) return e;
  std::string target = uniquePath(joinPath(parkFolder(vol, p, scanRoot), baseOf(p)), &parkedNames);
  parkedNames.add(target);
  if (Err j = act.redirect(p, target); !j.ok()) return j;
  e = moveFile(p, target, &app.fileOps().copyBytes);
  parked = e.ok();
  return e;
}

}  // namespace

int64_t shrinkGroups(std::vector<DupGroup>& groups, const std::unordered_set<std::string>& gone) {
  int64_t wasted = 0;
  std::vector<DupGroup> kept;
  kept.reserve(groups.size());
  for (auto& g : groups) {
    std::erase_if(g.files, [&](const FileInfo& f) { return gone.count(f.path) > 0; });
    if (g.files.size() < 2) continue;
    wasted += wastedOf(g);
    kept.push_back(std::move(g));
  }
  groups = std::move(kept);
  return wasted;
}

Result<RecycleOutcome> recycleDuplicates(App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return Err::of("Nothing selected", ErrKind::BadRequest);
  Lock serial(app.recycleLock());
  auto job = app.jobs().current<ScanJob>();
  if (!job) return Err::of("Please scan again first", ErrKind::BadRequest);
  const std::unordered_set<std::string> asked(paths.begin(), paths.end());
  auto listed = checkKeepsACopy(*job, asked);
  if (!listed.ok()) return listed.err;
  const Listed& l = listed.value;

  const platform::Volumes& vol = app.volumes();
  RecycleOutcome out;
  // Failures with their place in the request, reported in request order.
  std::vector<std::pair<size_t, FileFailure>> failed;
  auto fail = [&failed](size_t pos, const std::string& p, std::string why) {
    failed.push_back({pos, {p, std::move(why)}});
  };
  auto report = [&] {
    std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) out.failed.push_back(std::move(f.second));
  };
  auto batch = Batch::claim(app, kDuplicatesBatch);
  if (!batch.ok()) return batch.err;
  // Plan every move; the runner writes the undo list before the first file
  // moves.
  std::vector<BatchStep> steps;
  std::vector<Planned> plan;
  Taken parkedNames(true);  // parking folders are on sticks, whose names mostly ignore case
  for (size_t pos = 0; pos < paths.size(); ++pos) {
    const std::string& p = paths[pos];
    auto at = l.at.find(p);
    if (at == l.at.end()) {
      fail(pos, p, "not in the duplicate list");
      continue;
    }
    const auto& group = l.groups[at->second.first];
    Planned item{&group[at->second.second], &group, steps.size(), pos, {}};
    if (std::string why = whyNotPlanned(item, asked, l); !why.empty()) {
      fail(pos, p, std::move(why));
      continue;
    }
    if (!vol.hasRecycleBin(p)) {
      item.parkAt = uniquePath(joinPath(parkFolder(vol, p, l.root), baseOf(p)), &parkedNames);
      parkedNames.add(item.parkAt);
    }
    const FileInfo& f = *item.file;
    steps.push_back(
        {p, FileCheck{f.size, f.mtime, f.id}, {p, item.parkAt.empty() ? kRecycleBinPrefix + p : item.parkAt}});
    plan.push_back(std::move(item));
  }
  if (plan.empty()) {
    report();
    return out;
  }
  if (Err e = batch.value.plan(kDuplicatesBatch, std::move(steps)); !e.ok()) return e;

  auto planOf = [&](const BatchStep& s) -> const Planned& { return plan[&s - batch.value.steps().data()]; };
  std::vector<std::string> done;
  BatchHooks hooks;
  hooks.changed = kChanged;
  hooks.recheck = [&](const BatchStep& s) { return whyItStays(planOf(s), asked, l); };
  hooks.act = [&](const BatchStep& s, BatchAct& act) {
    bool parked = false;
    Err e = removeOne(app, act, planOf(s), l.root, parkedNames, parked);
    out.parked += parked ? 1 : 0;
    return e;
  };
  hooks.after = [&](const BatchStep& s, const Err& e) {
    const Planned& item = planOf(s);
    if (!e.ok()) {
      fail(item.pos, s.path, e.text());
      return;
    }
    out.recycled.push_back(s.path);
    done.push_back(s.path);
    out.freed += item.file->size;
  };
  (void)batch.value.run(hooks);

  if (!done.empty()) {
    std::unordered_set<std::string> gone(done.begin(), done.end());
    Lock lk(job->mu);
    job->wasted = shrinkGroups(job->groups, gone);
  }
  app.journal().logRecycle(done);
  report();
  return out;
}

Reply hRecycle(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::vector<std::string> paths = b.strs("paths");
  if (!b.err().ok()) return b.err();
  auto r = recycleDuplicates(app, paths);
  if (!r.ok()) return r.err;
  Json recycled = Json::array();
  for (const auto& p : r.value.recycled) recycled.push_back(p);
  Json failed = nullptr;
  for (const auto& f : r.value.failed) failed.push_back(Json{{"path", f.path}, {"error", f.error}});
  Json out;
  out["recycled"] = std::move(recycled);
  out["failed"] = std::move(failed);
  out["freed"] = r.value.freed;
  out["parked"] = r.value.parked;
  return out;
}

}  // namespace halvo
