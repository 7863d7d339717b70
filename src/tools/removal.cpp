#include "tools/removal.h"

#include <algorithm>

#include "app/app.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "files/paths.h"
#include "tools/v12_item.h"
#include "undo/journal.h"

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

// Why a listed file must stay, or "" when it may go: it is still the regular
// file the listing saw, unchanged.
std::string whyItStays(const Planned& p) {
  platform::FileStat st = platform::lstatPath(p.path);
  if (!st.exists) return "file is gone";
  if (!st.isFile || st.size != p.listed.size || st.mtimeMs != p.listed.mtime ||
      !platform::sameFile(st.id, p.listed.id))
    return kChanged;
  return {};
}

// Sends one file to the recycle bin or parks it; a volume found only now to
// have no recycle bin gets its parking move journaled before the file moves.
Err removeOne(App& app, JournalBatch& batch, const Planned& p, Taken& parked) {
  const platform::Volumes& vol = app.volumes();
  if (!p.parkAt.empty()) {
    Err e = moveFile(p.path, p.parkAt, &app.fileOps().copyBytes);
    if (e.ok()) batch.done(p.entry);
    return e;
  }
  Err e = vol.moveToRecycleBin(p.path);
  if (e.ok()) {
    batch.done(p.entry);
    return e;
  }
  if (!e.is(ErrKind::NoRecycleBin)) return e;
  std::string target = uniquePath(joinPath(trashFolder(vol, p.path), baseOf(p.path)), &parked);
  parked.add(target);
  auto idx = batch.add({p.path, target});
  if (!idx.ok()) return idx.err;
  e = moveFile(p.path, target, &app.fileOps().copyBytes);
  if (e.ok()) batch.done(idx.value);
  return e;
}

}  // namespace

Result<V12Outcome> removeListed(App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return Err::of("Nothing selected", ErrKind::BadRequest);
  const platform::Volumes& vol = app.volumes();
  V12Outcome out;
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> failed;
  auto fail = [&failed](size_t pos, const std::string& p, std::string why) {
    failed.push_back({pos, {p, std::move(why)}});
  };
  auto report = [&] {
    std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) out.failed.push_back(std::move(f.second));
  };

  // Plan every removal and journal the plan before the first file goes.
  std::vector<UndoEntry> entries;
  std::vector<Planned> plan;
  Taken parked(true);  // parking folders are on sticks, whose names mostly ignore case
  for (size_t pos = 0; pos < paths.size(); ++pos) {
    Planned p;
    p.path = paths[pos];
    p.pos = pos;
    if (!v12Allowed(app).find(p.path, &p.listed)) {
      fail(pos, p.path, kNotListed);
      continue;
    }
    if (std::string why = whyItStays(p); !why.empty()) {
      fail(pos, p.path, std::move(why));
      continue;
    }
    if (!vol.hasRecycleBin(p.path)) {
      p.parkAt = uniquePath(joinPath(trashFolder(vol, p.path), baseOf(p.path)), &parked);
      parked.add(p.parkAt);
    }
    p.entry = entries.size();
    entries.push_back({p.path, p.parkAt.empty() ? kRecycleBinPrefix + p.path : p.parkAt});
    plan.push_back(std::move(p));
  }
  if (plan.empty()) {
    report();
    return out;
  }
  auto batch = app.journal().begin(kToolsBatch, std::move(entries));
  if (!batch.ok()) return batch.err;

  for (const auto& p : plan) {
    auto pass = app.fileOps().begin();
    if (!pass) {
      fail(p.pos, p.path, "Halvo is closing.");
      continue;
    }
    // Looked at again at the moment of acting: a path asked twice is gone the
    // second time, and a file changed since the plan stays.
    if (std::string why = whyItStays(p); !why.empty()) {
      fail(p.pos, p.path, std::move(why));
      continue;
    }
    if (Err e = removeOne(app, batch.value, p, parked); !e.ok()) {
      fail(p.pos, p.path, e.text());
      continue;
    }
    out.recycled.push_back(p.path);
    out.freed += p.listed.size;
  }
  {
    auto pass = app.fileOps().finishing();
    batch.value.finish();
  }
  app.journal().logRecycle(out.recycled);
  report();
  return out;
}

Reply hV12Recycle(App& app, const Request& req) {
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
