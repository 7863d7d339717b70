// A process-wide pool of reusable 1 MiB buffers, shared by the hashers and
// the file mover's copies. Thread-safe; a buffer goes back when its lease ends.
//
// Buffers start on a page boundary: the kernel copies file data into a
// page-aligned buffer several times faster than into one that starts part
// way into a page.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "util/thread_annotations.h"

namespace halvo {

inline constexpr size_t kBufSize = 1 << 20;
inline constexpr size_t kBufAlign = 4096;

class BufPool {
  struct FreeAligned {
    void operator()(char* p) const { ::operator delete(p, std::align_val_t(kBufAlign)); }
  };
  using Buffer = std::unique_ptr<char, FreeAligned>;

 public:
  class Lease {
   public:
    explicit Lease(BufPool* pool, Buffer buf) : pool_(pool), buf_(std::move(buf)) {}
    ~Lease() {
      if (buf_) pool_->giveBack(std::move(buf_));
    }
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    char* data() { return buf_.get(); }
    static constexpr size_t size() { return kBufSize; }

   private:
    BufPool* pool_;
    Buffer buf_;
  };

  Lease take() EXCLUDES(mu_) {
    {
      Lock lk(mu_);
      if (!free_.empty()) {
        Buffer b = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(b));
      }
    }
    return Lease(this, Buffer(static_cast<char*>(::operator new(kBufSize, std::align_val_t(kBufAlign)))));
  }

 private:
  void giveBack(Buffer b) EXCLUDES(mu_) {
    Lock lk(mu_);
    free_.push_back(std::move(b));
  }
  Mutex mu_;
  std::vector<Buffer> free_ GUARDED_BY(mu_);
};

// The one pool of the process.
inline BufPool& bufPool() {
  static BufPool pool;
  return pool;
}

}  // namespace halvo
