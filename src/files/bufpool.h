// A process-wide pool of reusable 1 MiB buffers, shared by the hashers and
// the file mover's copies. Thread-safe; a buffer goes back when its lease ends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace halvo {

inline constexpr size_t kBufSize = 1 << 20;

class BufPool {
 public:
  class Lease {
   public:
    explicit Lease(BufPool* pool, std::unique_ptr<char[]> buf) : pool_(pool), buf_(std::move(buf)) {}
    ~Lease() { if (buf_) pool_->giveBack(std::move(buf_)); }
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    char* data() { return buf_.get(); }
    static constexpr size_t size() { return kBufSize; }

   private:
    BufPool* pool_;
    std::unique_ptr<char[]> buf_;
  };

  Lease take() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!free_.empty()) {
        auto b = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(b));
      }
    }
    return Lease(this, std::unique_ptr<char[]>(new char[kBufSize]));
  }

 private:
  void giveBack(std::unique_ptr<char[]> b) {
    std::lock_guard<std::mutex> lk(mu_);
    free_.push_back(std::move(b));
  }
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// The one pool of the process.
inline BufPool& bufPool() {
  static BufPool pool;
  return pool;
}

}  // namespace halvo
