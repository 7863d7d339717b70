/*
 * Implements the shared budget. take waits under mu_ until enough bytes are free and fills a
 * Share. The Share's release returns the bytes under the same mutex and wakes the waiters.
 */
#include "pictures/decode_budget.h"

#include <chrono>

namespace halvo {

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& o) noexcept {
  if (this != &o) {
    // The share this object already held goes back first, so an assignment never keeps two shares.
    release();
    budget_ = o.budget_;
    bytes_ = o.bytes_;
    o.budget_ = nullptr;
  }
  return *this;
}

void DecodeBudget::Share::release() {
  if (!budget_) return;
  {
    Lock lk(budget_->mu_);
    budget_->free_ += bytes_;
  }
  // All waiters are woken because they need different amounts. One that wakes and still does not
  // fit waits again.
  budget_->freed_.notify_all();
  budget_ = nullptr;
}

DecodeBudget::Outcome DecodeBudget::take(int64_t bytes, const std::atomic<bool>* cancel, Share& out) {
  // A need above capacity_ could never be met, so it fails at once instead of waiting forever.
  if (bytes < 0 || bytes > capacity_) return Outcome::TooLarge;
  bool cancelled = false;
  {
    Lock lk(mu_);
    auto ul = lk.adopt();
    while (free_ < bytes) {
      if (cancel && cancel->load(std::memory_order_relaxed)) {
        cancelled = true;
        break;
      }
      // The timed wait is what lets a cancel be seen even when no share is freed.
      freed_.wait_for(ul, std::chrono::milliseconds(50));
    }
    ul.release();  // `lk` still owns the lock
    if (!cancelled) free_ -= bytes;
  }
  if (cancelled) return Outcome::Cancelled;
  out = Share(this, bytes);
  return Outcome::Taken;
}

int64_t DecodeBudget::available() const {
  Lock lk(mu_);
  return free_;
}

DecodeBudget& decodeBudget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace halvo
