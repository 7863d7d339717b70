#include "pictures/decode_budget.h"

#include <chrono>

namespace halvo {

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& o) noexcept {
  if (this != &o) {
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
    std::lock_guard<std::mutex> lk(budget_->mu_);
    budget_->free_ += bytes_;
  }
  budget_->freed_.notify_all();
  budget_ = nullptr;
}

DecodeBudget::Outcome DecodeBudget::take(int64_t bytes, const std::atomic<bool>* cancel, Share& out) {
  if (bytes < 0 || bytes > capacity_) return Outcome::TooLarge;
  std::unique_lock<std::mutex> lk(mu_);
  while (free_ < bytes) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return Outcome::Cancelled;
    freed_.wait_for(lk, std::chrono::milliseconds(50));
  }
  free_ -= bytes;
  lk.unlock();
  out = Share(this, bytes);
  return Outcome::Taken;
}

int64_t DecodeBudget::available() const {
  std::lock_guard<std::mutex> lk(mu_);
  return free_;
}

DecodeBudget& decodeBudget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace halvo
