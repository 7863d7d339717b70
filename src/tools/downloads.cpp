/*
 * Sorts loose Downloads files into category folders. downloadsPreview reads the folder, drops
 * entries by staysPut, unreadable info and age, and gives each remaining file a numbered target;
 * previewDownloads stores that result, keyed by pathKey, as the app-wide LastPreview.
 * downloadsApply accepts only paths directly in Downloads that the stored preview lists,
 * recomputes their targets, and hands the moves to a claimed batch with each file's listed size,
 * time and id as its check. Per-file failures from planning and from the run are merged and
 * reported in request order.
 */
#include "tools/downloads.h"

#include <algorithm>
#include <unordered_map>

#include "app/app.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "files/walker.h"
#include "platform/path_key.h"
#include "undo/batch.h"
#include "undo/journal.h"
#include "util/paths.h"
#include "util/thread_annotations.h"

namespace halvo {

namespace {

constexpr const char* kNotLoose = "not a loose file in Downloads";
constexpr const char* kNotListed = "not in the list, look again";
constexpr const char* kChanged = "changed since the list \u2014 look again";

// The latest preview: pathKey of the path -> the file as listed.
struct LastPreview {
  Mutex mu;
  std::unordered_map<std::string, DlItem> items GUARDED_BY(mu);
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// True for an entry the preview leaves where it is, in the order the rules
// are tested; the size and time tests come after.
bool staysPut(const platform::Volumes& vol, const std::string& dir, const platform::DirEntry& e) {
  // Rules are cheapest first; the volume's hidden-system query runs only for files every earlier
  // rule let through.
  if (e.type != platform::EntryType::File) return true;
  if (startsWith(e.name, ".") || startsWith(e.name, "~$")) return true;
  const std::string ext = extOf(e.name);
  if (isPartialExt(ext) || isSystemFile(e.name)) return true;
  // An extension on both the stay list and the installer list still moves, and dlCat sends it to
  // "Apps".
  if (isStayExt(ext) && !isInstallerExt(ext)) return true;
  return vol.isHiddenSystem(joinPath(dir, e.name));
}

// The target of a file: Downloads/<category>/<name>, numbered when taken.
std::string targetOf(const std::string& dir, const std::string& name, Taken& taken) {
  // uniquePath numbers the name against targets already handed out in this call, and adding the
  // result makes the next file of the same name in the same category get a further number.
  std::string to = uniquePath(joinPath(joinPath(dir, dlCat(name)), name), &taken);
  taken.add(to);
  return to;
}

}  // namespace

std::string dlCat(const std::string& name) {
  if (isInstallerExt(extOf(name))) return "Apps";
  return kindOf(name);
}

std::string downloadsDir(const std::string& home) { return joinPath(home, "Downloads"); }

Result<std::vector<DlItem>> downloadsPreview(const platform::Volumes& vol, const std::string& home, int64_t nowMs,
                                             int64_t* young) {
  if (young) *young = 0;
  const std::string dir = downloadsDir(home);
  std::vector<platform::DirEntry> entries;
  // An empty home fails without reading any folder.
  if (home.empty() || !platform::readDir(dir, entries)) return Err::of("can't open the Downloads folder");
  // Sorting by name first makes the numbering of same-named targets repeatable: the alphabetically
  // first entry keeps the plain name.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  Taken taken;
  std::vector<DlItem> items;
  for (const auto& e : entries) {
    if (staysPut(vol, dir, e) || !e.infoOk) continue;
    // A modification time in the future gives a negative age and is counted as young too; entries
    // skipped for missing info are not counted.
    if (nowMs - e.mtimeMs < kDownloadMinAgeMs) {
      if (young) ++*young;
      continue;
    }
    DlItem it{joinPath(dir, e.name), e.name, e.size, e.mtimeMs, dlCat(e.name), {}, e.id};
    it.to = targetOf(dir, e.name, taken);
    items.push_back(std::move(it));
  }
  // Newest first; stable, so files with equal times keep their name order.
  std::stable_sort(items.begin(), items.end(), [](const DlItem& a, const DlItem& b) { return a.mtime > b.mtime; });
  return items;
}

Result<DlOutcome> downloadsApply(App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return Err::of("nothing selected", ErrKind::BadRequest);
  // Request-wide refusals come first and return no per-file list: nothing selected, another job
  // busy, or the batch already claimed.
  if (app.jobs().busy()) return Err::of(kBusySentence, ErrKind::Busy);
  auto batch = Batch::claim(app, kDownloadsBatch);
  if (!batch.ok()) return batch.err;
  const std::string dir = downloadsDir(app.env().home);
  const std::string dirKey = pathKey(cleanPath(dir));

  DlOutcome out;
  // Failures with their place in the request, reported in request order.
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> failed;
  auto fail = [&failed](size_t pos, const std::string& p, std::string why) {
    failed.push_back({pos, {p, std::move(why)}});
  };
  auto report = [&] {
    // Planning failures are collected before run failures, so sorting by request position restores
    // the order the page sent.
    std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) out.failed.push_back(std::move(f.second));
  };
  // Plan every move; the runner journals the plan before the first file
  // moves.
  std::vector<BatchStep> steps;
  std::vector<size_t> posOf;
  Taken taken;
  for (size_t pos = 0; pos < paths.size(); ++pos) {
    const std::string& p = paths[pos];
    const std::string clean = cleanPath(p);
    // Only a file whose parent is the Downloads folder itself passes; paths in subfolders,
    // including the category folders, are refused.
    if (!isAbs(clean) || pathKey(dirOf(clean)) != dirKey) {
      fail(pos, p, kNotLoose);
      continue;
    }
    DlItem listed;
    {
      // The lock is held only to copy the listed entry out; targets and moves are worked out
      // without it.
      LastPreview& last = app.keep<LastPreview>();
      Lock lk(last.mu);
      auto it = last.items.find(pathKey(clean));
      if (it == last.items.end()) {
        fail(pos, p, kNotListed);
        continue;
      }
      listed = it->second;
    }
    // Targets are recomputed here with a fresh Taken, so a file may get a different number than
    // the preview showed when only part of the list is sent back.
    std::string to = targetOf(dir, listed.name, taken);
    steps.push_back({listed.path, FileCheck{listed.size, listed.mtime, listed.id}, {listed.path, std::move(to)}});
    posOf.push_back(pos);
  }
  // When every path failed, no batch plan is written and only the failures are returned.
  if (steps.empty()) {
    report();
    return out;
  }
  if (Err e = batch.value.plan(kDownloadsBatch, std::move(steps)); !e.ok()) return e;

  BatchHooks hooks;
  // A file written to since the preview may still be downloading.
  hooks.changed = kChanged;
  hooks.act = [&](const BatchStep& s, BatchAct&) { return moveFile(s.path, s.entry.to, &app.fileOps().copyBytes); };
  hooks.after = [&](const BatchStep& s, const Err& e) {
    if (e.ok()) {
      ++out.moved;
      return;
    }
    // The step's index comes from its address within the batch's steps, and posOf maps that index
    // back to the request position.
    fail(posOf[&s - batch.value.steps().data()], s.path, e.text());
  };
  (void)batch.value.run(hooks);
  report();
  return out;
}

Result<std::vector<DlItem>> previewDownloads(App& app, int64_t nowMs, int64_t* young) {
  auto r = downloadsPreview(app.volumes(), app.env().home, nowMs, young);
  // A failed read returns before the stored preview is touched, so the previous list stays
  // allowed.
  if (!r.ok()) return r;
  std::unordered_map<std::string, DlItem> table;
  for (const auto& it : r.value) table[pathKey(it.path)] = it;
  LastPreview& last = app.keep<LastPreview>();
  Lock lk(last.mu);
  // The table is built outside the lock and swapped in whole, so readers see either the old list
  // or the new one.
  last.items.swap(table);
  return r;
}

Reply hDownloadsPreview(App& app, const Request&) {
  int64_t young = 0;
  auto r = previewDownloads(app, platform::nowMillis(), &young);
  if (!r.ok()) return r.err;
  Json items = Json::array();
  for (const auto& it : r.value) {
    Json j;
    j["path"] = it.path;
    j["name"] = it.name;
    j["size"] = it.size;
    j["mtime"] = it.mtime;
    j["cat"] = it.cat;
    j["to"] = it.to;
    items.push_back(std::move(j));
  }
  Json out;
  out["items"] = std::move(items);
  out["dir"] = downloadsDir(app.env().home);
  out["young"] = young;
  return out;
}

Reply hDownloadsApply(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::vector<std::string> paths = b.strs("paths");
  // A malformed body is answered before downloadsApply runs, so no batch is claimed.
  if (!b.err().ok()) return b.err();  // the reader's own sentence: this is no selection at all
  auto r = downloadsApply(app, paths);
  if (!r.ok()) return r.err;
  Json failed = Json::array();
  for (const auto& [path, error] : r.value.failed) failed.push_back(Json{{"path", path}, {"error", error}});
  Json out;
  out["moved"] = r.value.moved;
  out["failed"] = std::move(failed);
  return out;
}

}  // namespace halvo
