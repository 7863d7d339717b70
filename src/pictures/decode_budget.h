// The memory the full picture decoders may hold at once, shared by every
// worker of every scan. Most pictures decode row by row in little memory; a
// progressive or multi-scan JPEG, an interlaced PNG or GIF (and whatever
// Windows' decoder holds of a frame) needs its whole image at once, and a
// file of a few kilobytes can claim half a billion pixels. Each decode takes
// its share of the budget before it allocates and gives it back after; a
// worker whose share is not free waits, and a picture that needs more than
// the whole budget is never decoded (counted unreadable).
//
// The bound, 640 MiB: the largest whole image of a real camera photo, a
// 100-megapixel progressive JPEG without colour subsampling (100 M pixels x
// 3 components x 2 bytes of coefficients = 600 MB), fits; so the scan's
// decoders hold at most that much, however many cores decode at once.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "util/thread_annotations.h"

namespace halvo {

inline constexpr int64_t kDecodeBudgetBytes = int64_t{640} << 20;

class DecodeBudget {
 public:
  explicit DecodeBudget(int64_t bytes) : capacity_(bytes), free_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // A share taken from the budget, given back when the object goes.
  class Share {
   public:
    Share() = default;
    Share(DecodeBudget* b, int64_t bytes) : budget_(b), bytes_(bytes) {}
    Share(Share&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Share& operator=(Share&& o) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { release(); }
    bool held() const { return budget_ != nullptr; }

   private:
    void release();
    DecodeBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
  };

  enum class Outcome { Taken, TooLarge, Cancelled };
  // Waits until `bytes` are free, then takes them. TooLarge at once when
  // they exceed the whole budget; Cancelled when the flag (may be null) is
  // set while waiting (it is looked at every 50 ms).
  Outcome take(int64_t bytes, const std::atomic<bool>* cancel, Share& out) EXCLUDES(mu_);

  int64_t capacity() const { return capacity_; }
  // Bytes not taken now (for tests and measurements).
  int64_t available() const EXCLUDES(mu_);

 private:
  const int64_t capacity_;
  mutable Mutex mu_;
  std::condition_variable freed_;
  int64_t free_ GUARDED_BY(mu_);
};

// The process's budget, kDecodeBudgetBytes.
DecodeBudget& decodeBudget();

}  // namespace halvo
