/*
 * Keeps one shared job per kind in an array indexed by the kind's number. Readers copy one slot or
 * the whole array under the registry lock, then ask the jobs themselves only after releasing it.
 */
#include "jobs/jobs.h"

namespace halvo {

std::shared_ptr<Job> JobRegistry::slot(JobKind k) const {
  Lock lk(mu_);
  return slots_[static_cast<size_t>(k)];
}

std::array<std::shared_ptr<Job>, kJobKinds> JobRegistry::all() const {
  Lock lk(mu_);
  return slots_;
}

void JobRegistry::install(std::shared_ptr<Job> job) {
  std::shared_ptr<Job> old;
  {
    Lock lk(mu_);
    auto& s = slots_[static_cast<size_t>(job->kind())];
    old = std::move(s);
    s = std::move(job);
  }
  // `old` (a scan's groups can be large) is released here, outside the lock.
}

Err JobRegistry::startIfIdle(std::shared_ptr<Job> job, const char* busySentence) {
  // startMu_ stays held through install, so two concurrent starts cannot both pass the busy test
  // and both install.
  Lock serial(startMu_);
  if (busy()) return Err::of(busySentence, ErrKind::Busy);
  install(std::move(job));
  return {};
}

Err JobRegistry::startIfKindIdle(std::shared_ptr<Job> job, const char* busySentence,
                                 const std::function<Err()>& prepare) {
  Lock serial(startMu_);
  if (working(job->kind())) return Err::of(busySentence, ErrKind::Busy);
  if (prepare) {
    if (Err e = prepare(); !e.ok()) return e;
  }
  install(std::move(job));
  return {};
}

bool JobRegistry::busy() const {
  // Iterates the copy that all() returned, so each job's working() runs without mu_ held.
  for (const auto& j : all())
    if (j && j->blocksOthers() && j->working()) return true;
  return false;
}

bool JobRegistry::working(JobKind k) const {
  auto j = slot(k);
  return j && j->working();
}

bool JobRegistry::anyWorking() const {
  for (const auto& j : all())
    if (j && j->working()) return true;
  return false;
}

void JobRegistry::cancelAll() {
  for (const auto& j : all())
    if (j) j->cancel.store(true);
}

}  // namespace halvo
