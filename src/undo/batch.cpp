/*
 * Carries out batch moves against the undo journal. A Batch claims the single batch slot, writes
 * every planned entry to the journal in plan, and in run checks, acts on and marks each step in
 * order. It then finishes the journal; the destructor finishes it if run did not, and signals the
 * job finished. Calls go claim, then plan, then run; run moves nothing without a successful plan.
 * Each step runs under a fileOps pass, so once closing begins the remaining steps fail. BatchAct
 * lets an action journal a different destination first, and record the recycle bin item a file
 * became.
 */
#include "undo/batch.h"

#include <utility>

#include "app/app.h"

namespace halvo {

// lstat is used, so a link standing at the path is not a regular file and reads as Changed.
// Existence is tested first, then type, size and time, and the id only when one was recorded.
Seen lookAgain(const std::string& path, const FileCheck& listed) {
  platform::FileStat st = platform::lstatPath(path);
  if (!st.exists) return Seen::Gone;
  if (!st.isFile || st.size != listed.size || st.mtimeMs != listed.mtime) return Seen::Changed;
  if (listed.id.known && !platform::sameFile(st.id, listed.id)) return Seen::Changed;
  return Seen::Same;
}

void BatchJob::setResult(Json r) {
  Lock lk(mu_);
  result_ = std::move(r);
}

Json BatchJob::result() const {
  Lock lk(mu_);
  return result_;
}

Err BatchAct::redirect(const std::string& from, const std::string& to) {
  // add rewrites the journal on disk. The step's entry index is switched to the new entry, so a
  // later done() marks the redirected move instead of the planned one.
  auto idx = journal_.add({from, to});
  if (!idx.ok()) return idx.err;
  entry_ = idx.value;
  return {};
}

Result<Batch> Batch::claim(App& app, std::string what) {
  auto job = std::make_shared<BatchJob>(std::move(what));
  // The refusal while another batch or undo works is returned as the claim's error.
  if (Err e = app.jobs().startIfKindIdle(job, kBusySentence); !e.ok()) return e;
  return Batch(app, std::move(job));
}

Batch::Batch(Batch&& o) noexcept
    : app_(std::exchange(o.app_, nullptr)),
      job_(std::move(o.job_)),
      steps_(std::move(o.steps_)),
      journal_(std::move(o.journal_)) {
  // A moved-from optional stays engaged, so it is reset here; with app_ and job_ cleared, the
  // source's destructor does nothing.
  o.journal_.reset();
}

Batch::~Batch() {
  // An empty or moved-from batch holds no slot and has nothing to finish.
  if (!job_) return;
  // A journal is still open here when plan succeeded but run never reached its end.
  if (journal_) {
    auto pass = app_->fileOps().finishing();
    journal_->finish();
    journal_.reset();
  }
  // Set last, so status routes see the batch finished only after its journal is final.
  job_->finished.store(true);
}

Err Batch::plan(const char* kind, std::vector<BatchStep> steps) {
  std::vector<UndoEntry> planned;
  planned.reserve(steps.size());
  // Entries are copied in step order, which is what lets run use step i as journal entry i.
  for (const auto& s : steps) planned.push_back(s.entry);
  auto pass = app_->fileOps().begin();
  if (!pass) return Err::of("Halvo is closing.", ErrKind::Closing);
  auto b = app_->journal().begin(kind, std::move(planned));
  if (!b.ok()) return b.err;
  journal_.emplace(std::move(b.value));
  steps_ = std::move(steps);
  // total is published only once the journal is on disk.
  job_->total.store(static_cast<int64_t>(steps_.size()));
  return {};
}

std::vector<Err> Batch::run(const BatchHooks& hooks) {
  std::vector<Err> out(steps_.size());
  // Without a plan, every result stays a default Err.
  if (!journal_) return out;
  for (size_t i = 0; i < steps_.size(); ++i) {
    const BatchStep& s = steps_[i];
    size_t entry = i;  // planned entries are the steps, in order
    Err e = [&]() -> Err {
      auto pass = app_->fileOps().begin();
      if (!pass) return Err::of("Halvo is closing.", ErrKind::Closing);
      // Looked at again at the moment of acting: time has passed since the
      // listing (other files moved, the journal was written), and a path
      // asked twice is gone the second time.
      switch (lookAgain(s.path, s.listed)) {
        case Seen::Gone: return Err::of("file is gone", ErrKind::NotFound);
        case Seen::Changed: return Err::of(hooks.changed);
        case Seen::Same: break;
      }
      if (hooks.recheck) {
        if (std::string why = hooks.recheck(s); !why.empty()) return Err::of(why);
      }
      BatchAct act(*journal_, entry);
      Err r = hooks.act(s, act);
      // Marked done only when the action reports success, carrying the recycle bin item name if
      // one was set.
      if (r.ok()) journal_->done(entry, act.item());
      return r;
    }();
    // Counted for failed steps too, so done reaches total when the run ends.
    job_->done.fetch_add(1);
    if (hooks.after) hooks.after(s, e);
    out[i] = std::move(e);
  }
  {
    auto pass = app_->fileOps().finishing();
    journal_->finish();
    journal_.reset();
  }
  return out;
}

}  // namespace halvo
