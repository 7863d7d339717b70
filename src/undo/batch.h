// The batch runner: the one way a batch changes the user's files. Every mover
// (recycling duplicates, the tools remover, the Downloads sort, the organize
// apply) gives it a plan and a per-file action, and it keeps the promise the
// journal makes, in this order:
//
//   claim    one batch at a time, Undo included: while a batch or an undo
//            runs, another is refused with the busy sentence;
//   plan     every planned move is in the undo journal on the disk before the
//            first file moves (the journal is written under a temporary name
//            and renamed into place, so no kill leaves half a journal);
//   act      each file is looked at again at the moment of acting, by one
//            rule (lookAgain), then moved; a move is marked done only once
//            it is made;
//   finish   the journal is rewritten with the moves made (and the recycle
//            bin's own names of the items it holds); the slot is released.
//
// The running batch is a job of the registry (kind Batch), so the idle
// watchdog waits for it and the page can watch its progress.
//
// Threads: a Batch belongs to one thread at a time (it may be moved to a
// job's thread). Its progress counters are atomic and read by status routes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "jobs/jobs.h"
#include "platform/platform.h"
#include "undo/journal.h"
#include "util/thread_annotations.h"

namespace halvo {

class App;

inline constexpr const char* kBusySentence = "Halvo is busy. Wait for it to finish.";

// What a file was when it was listed (by a scan, a listing or a preview).
struct FileCheck {
  int64_t size = 0;
  int64_t mtime = 0;  // ms since 1970 UTC
  platform::FileId id;
};

enum class Seen { Same, Gone, Changed };

// The one rule for "is this still the file that was listed": a regular file
// (a final link is never followed) with the listed size and modification
// time, and the listed id. An id the file system did not give when the file
// was listed (some Windows file systems give none) cannot be compared, and
// size and time decide; an id that was given must be given again and be the
// same, so a file put under the listed name since is never taken for it.
Seen lookAgain(const std::string& path, const FileCheck& listed);

// The running batch (or undo), as status routes see it.
class BatchJob : public Job {
 public:
  static constexpr JobKind kKind = JobKind::Batch;
  explicit BatchJob(std::string what) : what(std::move(what)) {}
  JobKind kind() const override { return kKind; }
  bool working() const override { return !finished.load(); }
  // Scans and the backup only read files; they may run beside a batch.
  bool blocksOthers() const override { return false; }

  const std::string what;  // "duplicates", "tools", "downloads", "organize", "undo"
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> done{0};
  std::atomic<bool> finished{false};

  // The reply of an undo run in the background, once finished.
  void setResult(Json r) EXCLUDES(mu_);
  Json result() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  Json result_ GUARDED_BY(mu_);
};

// One planned file of a batch.
struct BatchStep {
  std::string path;  // the file as the user chose it
  FileCheck listed;
  UndoEntry entry;  // its planned journal entry
};

// What an action may do besides moving its file.
class BatchAct {
 public:
  BatchAct(JournalBatch& journal, size_t& entry) : journal_(journal), entry_(entry) {}
  // Journals a destination other than the planned one, before the file
  // moves there; an error means the file must not move.
  Err redirect(const std::string& from, const std::string& to);
  // Names the recycle bin item the file became, for the journal.
  void trashedAs(const std::string& item) { item_ = item; }
  const std::string& item() const { return item_; }

 private:
  JournalBatch& journal_;
  size_t& entry_;
  std::string item_;
};

struct BatchHooks {
  // The mover's own sentence for a file changed since it was listed.
  std::string changed;
  // Further checks at the moment of acting: "" when the file may go.
  std::function<std::string(const BatchStep&)> recheck;
  // Moves the file; ok when it moved.
  std::function<Err(const BatchStep&, BatchAct&)> act;
  // Told of every step's outcome, as it ends (optional).
  std::function<void(const BatchStep&, const Err&)> after;
};

class Batch {
 public:
  // Claims the one batch slot for `what`; a Busy error with the busy sentence
  // when a batch or an undo runs.
  static Result<Batch> claim(App& app, std::string what);

  // An empty batch: holds no slot (what a failed claim leaves).
  Batch() = default;
  Batch(Batch&&) noexcept;
  Batch& operator=(Batch&&) = delete;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Finishes the journal when it was not, and releases the slot.
  ~Batch();

  // Journals every step's planned entry before any file moves. An error
  // (with the page's sentence) means nothing may move.
  Err plan(const char* kind, std::vector<BatchStep> steps);
  // Runs the planned steps in order; result[i] is ok when step i moved.
  // Steps left when Halvo closes fail with "Halvo is closing.".
  std::vector<Err> run(const BatchHooks& hooks);

  const std::vector<BatchStep>& steps() const { return steps_; }
  BatchJob& job() { return *job_; }
  const std::shared_ptr<BatchJob>& jobPtr() const { return job_; }

 private:
  Batch(App& app, std::shared_ptr<BatchJob> job) : app_(&app), job_(std::move(job)) {}
  App* app_ = nullptr;
  std::shared_ptr<BatchJob> job_;
  std::vector<BatchStep> steps_;
  std::optional<JournalBatch> journal_;
};

}  // namespace halvo
