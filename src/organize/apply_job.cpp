#include "organize/apply_job.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "undo/journal.h"

namespace halvo {

namespace {

constexpr const char* kGone = "file is gone";
constexpr const char* kChanged = "changed since the preview \u2014 make a new preview";
constexpr const char* kClosing = "Halvo is closing.";

// A move with the target it will take and its journal entry.
struct Step {
  Move move;
  std::string target;
  size_t entry = 0;
};

// The targets as they stand now: a name that appeared on the disk since the
// preview gets the next free numbered variant (two moves of one batch never
// share one). These are the moves the journal lists before any file moves.
std::vector<Step> resolveTargets(std::vector<Move> moves) {
  std::vector<Step> steps;
  steps.reserve(moves.size());
  Taken taken;
  for (auto& m : moves) {
    std::string target = uniquePath(m.to, &taken);
    taken.add(target);
    steps.push_back({std::move(m), std::move(target), steps.size()});
  }
  return steps;
}

void finishJob(App& app, ApplyJob& job) {
  int64_t moved = 0, failed = 0;
  {
    Lock lk(job.mu);
    job.finished = true;
    job.copying = false;
    moved = job.moved;
    failed = static_cast<int64_t>(job.failed.size());
  }
  char line[128];
  std::snprintf(line, sizeof line, "organize: moved %lld, failed %lld in %lld ms", static_cast<long long>(moved),
                static_cast<long long>(failed), static_cast<long long>(platform::nowMillis() - job.started));
  app.log().line(line);
}

// Moves one file; the error when it stays. The file is looked at again first,
// and a target that appeared since the batch began is journaled under its
// new numbered name before the move.
Err moveOne(App& app, ApplyJob& job, JournalBatch& batch, Step& s) {
  auto pass = app.fileOps().begin();
  if (!pass || job.cancel.load()) return Err::of(kClosing, ErrKind::Closing);
  if (std::string why = whyNotMoved(s.move); !why.empty()) return Err::of(why, ErrKind::NotFound);
  if (std::string now = uniquePath(s.target); now != s.target) {
    auto idx = batch.add({s.move.from, now});
    if (!idx.ok()) return idx.err;
    s.target = std::move(now);
    s.entry = idx.value;
  }
  {
    Lock lk(job.mu);
    job.copying = !sameVolume(s.move.from, s.target);
  }
  Err e = moveFile(s.move.from, s.target, &app.fileOps().copyBytes);
  if (e.ok()) batch.done(s.entry);
  return e;
}

void runApply(App& app, const std::shared_ptr<ApplyJob>& job, std::vector<Step> steps, JournalBatch batch) {
  for (auto& s : steps) {
    Err e = moveOne(app, *job, batch, s);
    Lock lk(job->mu);
    ++job->done;
    if (e.ok()) {
      ++job->moved;
    } else {
      job->failed.push_back({s.move.from, e.text()});
    }
  }
  {
    auto pass = app.fileOps().finishing();
    batch.finish();
  }
  app.keep<OrganizePreview>().clear();
  finishJob(app, *job);
}

}  // namespace

bool ApplyJob::working() const {
  Lock lk(mu);
  return !finished;
}

std::string whyNotMoved(const Move& m) {
  platform::FileStat st = platform::lstatPath(m.from);
  if (!st.exists) return kGone;
  if (!st.isFile || st.size != m.size || st.mtimeMs != m.mtime) return kChanged;
  // Another file put under the same name since the preview.
  if (m.fileId.known && st.id.known && !platform::sameFile(st.id, m.fileId)) return kChanged;
  return {};
}

Err startApply(App& app, const std::vector<int64_t>& ids) {
  std::vector<Move> moves = app.keep<OrganizePreview>().pick(ids);
  if (moves.empty()) return Err::of("Nothing selected", ErrKind::BadRequest);
  auto job = std::make_shared<ApplyJob>(static_cast<int64_t>(moves.size()), platform::nowMillis());
  std::vector<Step> steps;
  std::optional<JournalBatch> batch;
  Err started = app.jobs().startIfKindIdle(job, "Already moving files", [&]() -> Err {
    steps = resolveTargets(std::move(moves));
    std::vector<UndoEntry> planned;
    planned.reserve(steps.size());
    for (const auto& s : steps) planned.push_back({s.move.from, s.target});
    auto pass = app.fileOps().begin();
    if (!pass) return Err::of(kClosing, ErrKind::Closing);
    auto b = app.journal().begin(kOrganizeBatch, std::move(planned));
    if (!b.ok()) return b.err;
    batch.emplace(std::move(b.value));
    return {};
  });
  if (!started.ok()) return started;

  int64_t copyTotal = 0;
  for (const auto& s : steps)
    if (!sameVolume(s.move.from, s.target)) copyTotal += s.move.size;
  {
    Lock lk(job->mu);
    job->copyTotal = copyTotal;
  }
  app.fileOps().copyBytes.store(0);
  try {
    std::thread([&app, job, steps = std::move(steps), batch = std::move(*batch)]() mutable {
      runApply(app, job, std::move(steps), std::move(batch));
    }).detach();
  } catch (const std::system_error&) {
    // Without its task the job would stay unfinished and block every later
    // apply. The unused journal goes with the lambda.
    finishJob(app, *job);
    return Err::of("The moves could not be started");
  }
  return {};
}

Json applyStatus(const ApplyJob* job, int64_t copyBytes) {
  Json j;
  if (!job) {
    j["none"] = true;
    return j;
  }
  Lock lk(job->mu);
  j["total"] = job->total;
  j["done"] = job->done;
  j["moved"] = job->moved;
  j["copying"] = job->copying;
  j["copyBytes"] = copyBytes;
  j["copyTotal"] = job->copyTotal;
  j["started"] = job->started;
  j["now"] = platform::nowMillis();
  j["finished"] = job->finished;
  Json failed = Json::array();
  for (const auto& f : job->failed) failed.push_back(Json{{"path", f.path}, {"error", f.error}});
  j["failed"] = std::move(failed);
  return j;
}

Reply hOrgApply(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::vector<int64_t> ids = b.nums("ids");
  if (!b.err().ok()) return b.err();
  if (Err e = startApply(app, ids); !e.ok()) return e;
  return okReply();
}

Reply hOrgStatus(App& app, const Request&) {
  auto job = app.jobs().current<ApplyJob>();
  return applyStatus(job.get(), app.fileOps().copyBytes.load());
}

}  // namespace halvo
