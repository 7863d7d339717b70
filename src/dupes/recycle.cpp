#include "dupes/recycle.h"

#include <mutex>

#include "files/kinds.h"
#include "files/mover.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "undo/journal.h"

namespace halvo {

namespace {

std::mutex recycleMu;  // one recycle request at a time

int64_t wastedOf(const DupGroup& g) {
  if (!g.look) return g.size * static_cast<int64_t>(g.files.size() - 1);
  int64_t sum = 0;
  for (size_t i = 1; i < g.files.size(); ++i) sum += g.files[i].size;
  return sum;
}

Json failure(const std::string& path, const std::string& error) {
  Json f;
  f["path"] = path;
  f["error"] = error;
  return f;
}

// The parking folder for a file on a volume without a recycle bin: at the
// root of the file's own volume; the scanned root when that cannot be told.
std::string parkFolder(const std::string& path, const std::string& scanRoot) {
  std::string root = platform::volumeRoot(path);
  if (root.empty()) root = scanRoot;
  return joinPath(root, kParkFolder);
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

Reply hRecycle(const Request& req) {
  Body b = readJSON(req.body);
  std::vector<std::string> paths = b.strs("paths");
  if (!b.err().ok()) return b.err();
  if (paths.empty()) return Err::of("Nothing selected");

  std::lock_guard<std::mutex> serial(recycleMu);
  auto job = currentScan();
  if (!job) return Err::of("Please scan again first");

  // Safety check before anything moves: every group keeps a copy.
  std::unordered_set<std::string> known;
  std::string scanRoot;
  {
    std::unordered_set<std::string> asked(paths.begin(), paths.end());
    std::lock_guard<std::mutex> lk(job->mu);
    if (job->phase != "done") return Err::of("Please scan again first");
    for (const auto& g : job->groups) {
      size_t left = 0;
      for (const auto& f : g.files) left += asked.count(f.path) ? 0 : 1;
      if (left == 0) {
        std::string name = g.files.empty() ? std::string() : g.files[0].name;
        return Err::of("Every copy of " + name + " was selected. Keep at least one.");
      }
      for (const auto& f : g.files) known.insert(f.path);
    }
    scanRoot = job->root;
  }

  Json recycled = Json::array();
  Json failed = nullptr;
  int64_t freed = 0;
  int parked = 0;
  std::vector<std::string> done;
  std::vector<UndoEntry> moves;
  for (const auto& p : paths) {
    if (!known.count(p)) {
      failed.push_back(failure(p, "not in the duplicate list"));
      continue;
    }
    platform::FileStat st = platform::statPath(p);
    if (!st.exists) {
      failed.push_back(failure(p, "file is gone"));
      continue;
    }
    Err e = platform::moveToRecycleBin(p);
    if (e.is(platform::errNoRecycleBin())) {
      std::string target = uniquePath(joinPath(parkFolder(p, scanRoot), baseOf(p)));
      e = moveFile(p, target);
      if (e.ok()) {
        ++parked;
        moves.push_back({p, target});
      }
    }
    if (!e.ok()) {
      failed.push_back(failure(p, e.text()));
      continue;
    }
    recycled.push_back(p);
    done.push_back(p);
    freed += st.size;
  }

  if (!done.empty()) {
    std::unordered_set<std::string> gone(done.begin(), done.end());
    std::lock_guard<std::mutex> lk(job->mu);
    job->wasted = shrinkGroups(job->groups, gone);
  }
  logRecycle(done);
  if (parked > 0) saveUndo(moves);

  Json out;
  out["recycled"] = std::move(recycled);
  out["failed"] = std::move(failed);
  out["freed"] = freed;
  out["parked"] = parked;
  return out;
}

}  // namespace halvo
