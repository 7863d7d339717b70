#include "organize/apply_job.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "undo/batch.h"
#include "undo/journal.h"

namespace halvo {

namespace {

constexpr const char* kChanged = "changed since the preview \u2014 make a new preview";
constexpr const char* kClosing = "Halvo is closing.";

// The moves with the targets as they stand now: a name that appeared on the
// disk since the preview gets the next free numbered variant (two moves of
// one batch never share one). These are the moves the journal lists before
// any file moves.
std::vector<BatchStep> resolveTargets(std::vector<Move> moves) {
  std::vector<BatchStep> steps;
  steps.reserve(moves.size());
  Taken taken;
  for (auto& m : moves) {
    std::string target = uniquePath(m.to, &taken);
    taken.add(target);
    steps.push_back({m.from, FileCheck{m.size, m.mtime, m.fileId}, {m.from, std::move(target)}});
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

// Moves one file that the runner found as listed. A target that appeared
// since the batch began is journaled under its new numbered name first.
Err moveOne(App& app, ApplyJob& job, const BatchStep& s, BatchAct& act) {
  if (job.cancel.load()) return Err::of(kClosing, ErrKind::Closing);
  std::string target = s.entry.to;
  if (std::string now = uniquePath(target); now != target) {
    if (Err e = act.redirect(s.path, now); !e.ok()) return e;
    target = std::move(now);
  }
  {
    Lock lk(job.mu);
    job.copying = !sameVolume(s.path, target);
  }
  return moveFile(s.path, target, &app.fileOps().copyBytes);
}

void runApply(App& app, const std::shared_ptr<ApplyJob>& job, Batch batch) {
  BatchHooks hooks;
  hooks.changed = kChanged;
  hooks.act = [&](const BatchStep& s, BatchAct& act) { return moveOne(app, *job, s, act); };
  hooks.after = [&](const BatchStep& s, const Err& e) {
    Lock lk(job->mu);
    ++job->done;
    if (e.ok()) {
      ++job->moved;
    } else {
      job->failed.push_back({s.path, e.text()});
    }
  };
  {
    // Released before the job says it is finished, so the next batch the
    // page starts on that news finds the slot free.
    Batch mine = std::move(batch);
    (void)mine.run(hooks);
  }
  app.keep<OrganizePreview>().clear();
  finishJob(app, *job);
}

}  // namespace

bool ApplyJob::working() const {
  Lock lk(mu);
  return !finished;
}

Err startApply(App& app, const std::vector<int64_t>& ids) {
  std::vector<Move> moves = app.keep<OrganizePreview>().pick(ids);
  if (moves.empty()) return Err::of("Nothing selected", ErrKind::BadRequest);
  auto batch = Batch::claim(app, kOrganizeBatch);
  if (!batch.ok()) {
    if (app.jobs().working(JobKind::OrganizeApply)) return Err::of("Already moving files", ErrKind::Busy);
    return batch.err;
  }
  auto job = std::make_shared<ApplyJob>(static_cast<int64_t>(moves.size()), platform::nowMillis());
  Err started = app.jobs().startIfKindIdle(job, "Already moving files", [&]() -> Err {
    return batch.value.plan(kOrganizeBatch, resolveTargets(std::move(moves)));
  });
  if (!started.ok()) return started;

  int64_t copyTotal = 0;
  for (const auto& s : batch.value.steps())
    if (!sameVolume(s.path, s.entry.to)) copyTotal += s.listed.size;
  {
    Lock lk(job->mu);
    job->copyTotal = copyTotal;
  }
  app.fileOps().copyBytes.store(0);
  try {
    std::thread([&app, job, batch = std::move(batch.value)]() mutable {
      runApply(app, job, std::move(batch));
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
