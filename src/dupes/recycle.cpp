#include "dupes/recycle.h"

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "undo/journal.h"

namespace halvo {

namespace {

// The parking folder for a file on a volume without a recycle bin: at the
// root of the file's own volume; the scanned root when that cannot be told.
std::string parkFolder(const platform::Volumes& v, const std::string& path, const std::string& scanRoot) {
  std::string root = v.volumeRoot(path);
  if (root.empty()) root = scanRoot;
  return joinPath(root, kParkFolder);
}

// A file to remove, with where it is planned to go.
struct Planned {
  std::string path;
  int64_t size = 0;
  size_t entry = 0;    // its journal entry
  size_t pos = 0;      // its place in the request
  std::string parkAt;  // where it is parked; empty when it goes to the recycle bin
};

// The safety check, under the job lock: the paths of the groups, or the
// request-wide error. Every group keeps at least one copy.
Result<std::unordered_set<std::string>> checkKeepsACopy(const ScanJob& job, const std::vector<std::string>& paths,
                                                         std::string& scanRoot) {
  std::unordered_set<std::string> asked(paths.begin(), paths.end());
  std::unordered_set<std::string> known;
  Lock lk(job.mu);
  if (job.phase != ScanPhase::Done) return Err::of("Please scan again first", ErrKind::BadRequest);
  for (const auto& g : job.groups) {
    size_t left = 0;
    for (const auto& f : g.files) left += asked.count(f.path) ? 0 : 1;
    if (left == 0) {
      std::string name = g.files.empty() ? std::string() : g.files[0].name;
      return Err::of("Every copy of " + name + " was selected. Keep at least one.", ErrKind::BadRequest);
    }
    for (const auto& f : g.files) known.insert(f.path);
  }
  scanRoot = job.root;
  return known;
}

// Sends one planned file to the recycle bin or parks it, marking its journal
// entry done. A volume found to have no recycle bin only now gets its
// parking move journaled before the file moves.
Err removeOne(App& app, JournalBatch& batch, const Planned& item, const std::string& scanRoot, Taken& parkedNames,
              bool& parked) {
  const platform::Volumes& vol = app.volumes();
  const std::string& p = item.path;
  if (!item.parkAt.empty()) {
    Err e = moveFile(p, item.parkAt, &app.fileOps().copyBytes);
    if (e.ok()) batch.done(item.entry);
    parked = e.ok();
    return e;
  }
  Err e = vol.moveToRecycleBin(p);
  if (e.ok()) {
    batch.done(item.entry);
    return e;
  }
  if (!e.is(ErrKind::NoRecycleBin)) return e;
  std::string target = uniquePath(joinPath(parkFolder(vol, p, scanRoot), baseOf(p)), &parkedNames);
  parkedNames[lowerText(target)] = true;
  auto idx = batch.add({p, target});
  if (!idx.ok()) return idx.err;
  e = moveFile(p, target, &app.fileOps().copyBytes);
  if (e.ok()) batch.done(idx.value);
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
  std::string scanRoot;
  auto known = checkKeepsACopy(*job, paths, scanRoot);
  if (!known.ok()) return known.err;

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
  // Plan every move and write the undo list before the first file moves.
  std::vector<UndoEntry> entries;
  std::vector<Planned> plan;
  Taken parkedNames;
  for (size_t pos = 0; pos < paths.size(); ++pos) {
    const std::string& p = paths[pos];
    if (!known.value.count(p)) {
      fail(pos, p, "not in the duplicate list");
      continue;
    }
    platform::FileStat st = platform::statPath(p);
    if (!st.exists) {
      fail(pos, p, "file is gone");
      continue;
    }
    Planned item{p, st.size, entries.size(), pos, {}};
    if (!vol.hasRecycleBin(p)) {
      item.parkAt = uniquePath(joinPath(parkFolder(vol, p, scanRoot), baseOf(p)), &parkedNames);
      parkedNames[lowerText(item.parkAt)] = true;
    }
    entries.push_back({p, item.parkAt.empty() ? kRecycleBinPrefix + p : item.parkAt});
    plan.push_back(std::move(item));
  }
  if (plan.empty()) {
    report();
    return out;
  }
  auto batch = app.journal().begin(kDuplicatesBatch, std::move(entries));
  if (!batch.ok()) return batch.err;

  std::vector<std::string> done;
  for (const auto& item : plan) {
    const std::string& p = item.path;
    auto pass = app.fileOps().begin();
    if (!pass) {
      fail(item.pos, p, "Halvo is closing.");
      continue;
    }
    // Asked twice, or deleted meanwhile: checked again at the moment of acting.
    if (!platform::statPath(p).exists) {
      fail(item.pos, p, "file is gone");
      continue;
    }
    bool parked = false;
    Err e = removeOne(app, batch.value, item, scanRoot, parkedNames, parked);
    if (!e.ok()) {
      fail(item.pos, p, e.text());
      continue;
    }
    out.parked += parked ? 1 : 0;
    out.recycled.push_back(p);
    done.push_back(p);
    out.freed += item.size;
  }
  {
    auto pass = app.fileOps().finishing();
    batch.value.finish();
  }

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
