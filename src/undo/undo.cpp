#include "undo/undo.h"

#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.h"
#include "files/mover.h"
#include "platform/platform.h"
#include "undo/batch.h"
#include "undo/journal.h"
#include "util/paths.h"

namespace halvo {

namespace {

constexpr const char* kDamaged = "The undo list of this batch is damaged; nothing was moved.";

// True when both regular files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
  auto fa = platform::File::openRegular(a);
  auto fb = platform::File::openRegular(b);
  if (!fa.ok() || !fb.ok()) return false;
  auto sa = fa.value.stat();
  auto sb = fb.value.stat();
  if (!sa.ok() || !sb.ok() || sa.value.size != sb.value.size) return false;
  if (platform::sameFile(sa.value.id, sb.value.id)) return true;
  constexpr size_t kChunk = 256 * 1024;
  std::vector<char> ba(kChunk), bb(kChunk);
  for (;;) {
    auto na = fa.value.read(ba.data(), kChunk);
    if (!na.ok()) return false;
    size_t got = 0;
    while (got < na.value) {
      auto nb = fb.value.read(bb.data() + got, na.value - got);
      if (!nb.ok() || nb.value == 0) return false;
      got += nb.value;
    }
    if (na.value == 0) {
      auto more = fb.value.read(bb.data(), 1);
      return more.ok() && more.value == 0;
    }
    if (std::memcmp(ba.data(), bb.data(), na.value) != 0) return false;
  }
}

// Puts one moved file back: from `to` to `from`. A kill between the copy's
// rename into place and the removal of the source leaves the file at both
// ends: when the two are the same bytes, the extra copy at `to` goes.
Err moveBack(App& app, const UndoEntry& m) {
  platform::FileStat at = platform::lstatPath(m.from);
  if (at.exists && at.isFile) {
    platform::FileStat there = platform::lstatPath(m.to);
    if (there.isFile && sameBytes(m.from, m.to)) return platform::removeFile(m.to);
  }
  return moveFile(m.to, m.from, &app.fileOps().copyBytes);
}

Result<UndoOutcome> undoNewest(App& app, BatchJob& job, const UndoOptions& opts) {
  const Journal& journal = app.journal();
  auto logs = journal.logs();
  if (!opts.leave.empty()) {
    if (logs.empty() || baseOf(logs.back()) != opts.leave)
      return Err::of("The last batch changed meanwhile; nothing was moved.", ErrKind::BadRequest);
    auto pass = app.fileOps().finishing();
    if (Err e = setAside(logs.back(), ".kept"); !e.ok()) return e;
    logs.pop_back();
  }
  if (logs.empty()) return Err::of("Nothing to undo", ErrKind::NotFound);
  const std::string path = logs.back();
  auto text = platform::readFile(path);
  if (!text.ok()) return text.err;
  auto parsed = parseUndoLog(text.value);
  if (!parsed.ok()) {
    // Kept for the user (or support) to look at, under a name that says
    // what it is; the batches before it stay reachable.
    auto pass = app.fileOps().finishing();
    (void)setAside(path, ".damaged");
    return Err::of(kDamaged, ErrKind::Other, "undo: damaged journal " + path);
  }
  const UndoLog& log = parsed.value;
  job.total.store(static_cast<int64_t>(log.moves.size()));

  UndoOutcome out;
  out.batch = baseOf(path);
  std::vector<UndoEntry> kept;
  auto fail = [&](const std::string& p, const Err& e, const UndoEntry& entry) {
    out.failed.push_back({p, e.text()});
    kept.push_back(entry);
  };
  // Every recycle bin is read once for the whole batch.
  auto bin = app.volumes().recycleBinView();
  for (auto it = log.moves.rbegin(); it != log.moves.rend(); ++it, job.done.fetch_add(1)) {
    const UndoEntry& m = *it;
    const bool recycled = isRecycleBinEntry(m);
    auto pass = app.fileOps().begin();
    if (!pass) {
      fail(recycled ? m.from : m.to, Err::of("Halvo is closing.", ErrKind::Closing), m);
      continue;
    }
    // A journal written ahead may list moves that never happened (the batch
    // was cut short): the file is still at `from` and nothing is at its
    // destination. Undo passes over such an entry without a word.
    if (recycled) {
      if (platform::lstatPath(m.from).exists && !bin->holds(m.from, m.item)) {
        bin->dropCut(m.from);
        continue;
      }
      if (Err e = bin->restore(m.from, m.item); !e.ok()) {
        fail(m.from, e, m);
        continue;
      }
    } else {
      if (platform::lstatPath(m.from).exists && !platform::lstatPath(m.to).exists) continue;
      if (Err e = moveBack(app, m); !e.ok()) {
        fail(m.to, e, m);
        continue;
      }
      removeEmptyParents(dirOf(m.to));
    }
    ++out.restored;
  }

  auto pass = app.fileOps().finishing();
  // Temporary copies that killed moves left go once their file is whole again.
  for (const auto& m : log.moves) {
    if (isRecycleBinEntry(m)) {
      (void)removeLeftoverParts(m.from, m.from);  // a copy back from a trash on another disk
    } else if (removeLeftoverParts(m.from, m.to)) {
      removeEmptyParents(dirOf(m.to));
    }
  }
  if (!kept.empty()) {
    (void)rewriteJournal(path, {log.when, kept, log.kind});
  } else {
    // A free name: a ".done" left by an earlier fault never keeps this
    // journal the newest.
    (void)setAside(path, ".done");
  }
  return out;
}

UndoOptions optionsOf(const Request& req) {
  UndoOptions o;
  Body b = readJSON(req.body);
  if (b.err().ok()) o.leave = b.str("leave");
  return o;
}

}  // namespace

Result<UndoOutcome> undoLatest(App& app, const UndoOptions& opts) {
  auto batch = Batch::claim(app, "undo");
  if (!batch.ok()) return batch.err;
  return undoNewest(app, batch.value.job(), opts);
}

Json undoReply(const UndoOutcome& out) {
  Json failed = nullptr;
  for (const auto& f : out.failed) failed.push_back(Json{{"path", f.path}, {"error", f.error}});
  Json j;
  j["failed"] = std::move(failed);
  j["restored"] = out.restored;
  if (!out.failed.empty()) j["batch"] = out.batch;
  return j;
}

Reply hUndo(App& app, const Request& req) {
  UndoOptions opts = optionsOf(req);
  Body b = readJSON(req.body);
  const bool background = b.err().ok() && b.flag("background");
  if (!background) {
    auto r = undoLatest(app, opts);
    if (!r.ok()) return r.err;
    return undoReply(r.value);
  }
  if (app.journal().logs().empty()) return Err::of("Nothing to undo", ErrKind::NotFound);
  auto batch = Batch::claim(app, "undo");
  if (!batch.ok()) return batch.err;
  try {
    std::thread([&app, opts, batch = std::move(batch.value)]() mutable {
      auto r = undoNewest(app, batch.job(), opts);
      batch.job().setResult(r.ok() ? undoReply(r.value) : Json{{"error", r.err.text()}});
    }).detach();
  } catch (const std::system_error&) {
    return Err::of("The undo could not be started");
  }
  Json j;
  j["started"] = true;
  return j;
}

Reply hBatchStatus(App& app, const Request&) {
  auto job = app.jobs().current<BatchJob>();
  Json j;
  if (!job) {
    j["none"] = true;
    return j;
  }
  j["what"] = job->what;
  j["total"] = job->total.load();
  j["done"] = job->done.load();
  const bool finished = job->finished.load();
  j["finished"] = finished;
  if (finished && job->what == "undo") j["result"] = job->result();
  return j;
}

}  // namespace halvo
