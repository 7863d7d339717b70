/*
 * Counts passes under one mutex: begin refuses once closing is set, finishing never refuses, and
 * end wakes closeAndDrain when the count reaches zero.
 */
#include "files/file_ops.h"

namespace halvo {

std::optional<FileOps::Pass> FileOps::begin() {
  Lock lk(mu_);
  if (closing_) return std::nullopt;
  ++active_;
  return std::optional<Pass>(std::in_place, this);
}

FileOps::Pass FileOps::finishing() {
  Lock lk(mu_);
  ++active_;
  return Pass(this);
}

void FileOps::end() {
  Lock lk(mu_);
  if (--active_ == 0) idle_.notify_all();
}

bool FileOps::closeAndDrain(std::chrono::milliseconds limit) {
  Lock lk(mu_);
  closing_ = true;
  auto ul = lk.adopt();
  // The predicate is checked under the lock, so a pass ending just before the wait still counts;
  // false means passes remain when the limit runs out.
  bool drained = idle_.wait_for(ul, limit, [this]() REQUIRES(mu_) { return active_ == 0; });
  ul.release();  // `lk` still owns the lock
  return drained;
}

bool FileOps::closing() const {
  Lock lk(mu_);
  return closing_;
}

}  // namespace halvo
