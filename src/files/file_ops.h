// The gate every file operation made on the user's behalf passes: a move, a
// copy, a trip to the recycle bin. Quit closes it: no new operation starts,
// the ones in flight finish (bounded wait), then the process ends, so no file
// is ever cut in half by quitting. Also keeps the copy counter.
//
// Thread-safe. The lock guards only the count and the closing flag; it is
// never held during a file operation.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>

#include "util/thread_annotations.h"

namespace halvo {

class FileOps {
 public:
  // One operation in flight, from begin() until the object goes.
  class Pass {
   public:
    explicit Pass(FileOps* ops) : ops_(ops) {}
    ~Pass() {
      if (ops_) ops_->end();
    }
    Pass(Pass&& o) noexcept : ops_(o.ops_) { o.ops_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;

   private:
    FileOps* ops_;
  };

  // A pass for one operation; nothing once Halvo is closing.
  std::optional<Pass> begin() EXCLUDES(mu_);
  // A pass even while closing, for the bookkeeping that finishes work already
  // done (rewriting a journal); quit still waits for it.
  Pass finishing() EXCLUDES(mu_);
  // Refuses new operations and waits up to `limit` for those in flight.
  // True when none is left.
  bool closeAndDrain(std::chrono::milliseconds limit) EXCLUDES(mu_);
  bool closing() const EXCLUDES(mu_);

  // Bytes written by copies since the last reset (the organize status shows it).
  std::atomic<int64_t> copyBytes{0};

 private:
  void end() EXCLUDES(mu_);
  mutable Mutex mu_;
  std::condition_variable idle_;
  int active_ GUARDED_BY(mu_) = 0;
  bool closing_ GUARDED_BY(mu_) = false;
};

}  // namespace halvo
