// Whole small files through io_uring: per file one linked chain
//   open (into a slot of the ring's own file table) -> read -> close
// and a whole batch of chains submitted with one system call.
#include <fcntl.h>
#include <liburing.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"
#include "platform/whole_read.h"

namespace halvo::platform {

namespace {

// A chain still unfinished after this long (an open waiting on a pipe that
// took a file's place) is cancelled and retried the plain way, which never
// waits on a pipe.
constexpr int64_t kStuckMillis = 5000;
// How often a wait wakes up to look at the cancel flag.
constexpr long kWaitSliceNanos = 50'000'000;

enum Step : uint64_t { kOpen = 0, kRead = 1, kClose = 2, kCancel = 3 };

uint64_t tag(size_t i, Step s) { return static_cast<uint64_t>(i) << 2 | s; }

class UringReader final : public WholeReader {
 public:
  explicit UringReader(unsigned depth) : depth_(depth), plain_(makePlainWholeReader()) {}
  ~UringReader() override {
    // Ends the ring's pending requests and closes the slots still open.
    if (up_) io_uring_queue_exit(&ring_);
  }
  UringReader(const UringReader&) = delete;
  UringReader& operator=(const UringReader&) = delete;

  bool start() {
    const unsigned entries = depth_ * 3 + 1;
    // Completions handled only when this thread asks for them, then with
    // less bookkeeping; older kernels refuse the flags, so try plainer ones.
    const unsigned flagSets[] = {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN, IORING_SETUP_COOP_TASKRUN, 0};
    for (unsigned flags : flagSets) {
      if (io_uring_queue_init(entries, &ring_, flags) == 0) {
        up_ = true;
        break;
      }
    }
    if (!up_) return false;
    if (io_uring_register_files_sparse(&ring_, depth_) != 0) return false;
    state_.resize(depth_);
    return true;
  }

  void readAll(std::span<WholeRead> files, const std::atomic<bool>* cancel) override {
    for (size_t first = 0; first < files.size(); first += depth_) {
      size_t n = std::min<size_t>(depth_, files.size() - first);
      if (up_) {
        batch(files.subspan(first, n), cancel);
      } else {
        plain_->readAll(files.subspan(first, n), cancel);  // the ring failed earlier
      }
    }
  }

  bool batched() const override { return up_; }

 private:
  struct ChainState {
    int openRes = 0;
    int readRes = 0;
    int left = 0;  // completions still to come
  };

  static bool stopped(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

  void batch(std::span<WholeRead> files, const std::atomic<bool>* cancel) {
    if (stopped(cancel)) {
      for (auto& f : files) f.err = Err::of("cancelled", ErrKind::Cancelled);
      return;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      WholeRead& f = files[i];
      f.got = 0;
      const int slot = static_cast<int>(i);
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
      // Blocking open: a file that is not in the page cache is then read by
      // the kernel's own workers, many at once. A final symbolic link is
      // never followed.
      io_uring_prep_openat_direct(sqe, AT_FDCWD, f.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY, 0,
                                  static_cast<unsigned>(slot));
      sqe->flags |= IOSQE_IO_LINK;  // no read when the open fails
      io_uring_sqe_set_data64(sqe, tag(i, kOpen));
      sqe = io_uring_get_sqe(&ring_);
      io_uring_prep_read(sqe, slot, f.buf, static_cast<unsigned>(f.want), 0);
      // A read shorter than asked (the usual end of a file) would break a
      // plain link; the close must follow in every case.
      sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
      io_uring_sqe_set_data64(sqe, tag(i, kRead));
      sqe = io_uring_get_sqe(&ring_);
      io_uring_prep_close_direct(sqe, static_cast<unsigned>(slot));
      io_uring_sqe_set_data64(sqe, tag(i, kClose));
      state_[i] = ChainState{0, 0, 3};
    }
    int pending = static_cast<int>(files.size()) * 3;
    int submitted = io_uring_submit(&ring_);
    if (submitted < 0) {
      // Nothing went to the kernel: read them the plain way.
      plain_->readAll(files, cancel);
      return;
    }

    bool cancelling = false;
    int64_t began = nowMillis();
    while (pending > 0) {
      io_uring_cqe* cqe = nullptr;
      __kernel_timespec slice{0, kWaitSliceNanos};
      int r = io_uring_wait_cqe_timeout(&ring_, &cqe, &slice);
      if (r == -ETIME || r == -EINTR) {
        if (!cancelling && (stopped(cancel) || nowMillis() - began > kStuckMillis)) {
          cancelAll();
          cancelling = true;
        }
        continue;
      }
      if (r < 0) break;  // the ring itself failed
      unsigned head;
      unsigned seen = 0;
      io_uring_for_each_cqe(&ring_, head, cqe) {
        ++seen;
        uint64_t data = io_uring_cqe_get_data64(cqe);
        auto step = static_cast<Step>(data & 3);
        size_t i = static_cast<size_t>(data >> 2);
        if (step == kCancel || i >= files.size()) continue;
        ChainState& st = state_[i];
        if (step == kOpen) st.openRes = cqe->res;
        if (step == kRead) st.readRes = cqe->res;
        --st.left;
        --pending;
      }
      io_uring_cq_advance(&ring_, seen);
    }
    if (pending > 0) {
      // Without the kernel's answers neither the slots nor the ring can be
      // trusted again: tear it down before the buffers go back to the caller.
      io_uring_queue_exit(&ring_);
      up_ = false;
    }

    for (size_t i = 0; i < files.size(); ++i) {
      const ChainState& st = state_[i];
      WholeRead& f = files[i];
      if (st.left == 0 && st.openRes >= 0 && st.readRes >= 0) {
        f.got = static_cast<size_t>(st.readRes);
        f.err = {};
      } else if (stopped(cancel)) {
        f.err = Err::of("cancelled", ErrKind::Cancelled);
      } else {
        // Failures are rare; the plain way gives the precise sentence, and
        // opens a pipe without waiting on it.
        plain_->readAll(std::span<WholeRead>(&f, 1), cancel);
      }
    }
  }

  void cancelAll() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (!sqe) return;
    io_uring_prep_cancel64(sqe, 0, IORING_ASYNC_CANCEL_ANY);
    io_uring_sqe_set_data64(sqe, tag(0, kCancel));
    (void)io_uring_submit(&ring_);
  }

  unsigned depth_;
  io_uring ring_{};
  bool up_ = false;
  std::vector<ChainState> state_;
  std::unique_ptr<WholeReader> plain_;
};

}  // namespace

std::unique_ptr<WholeReader> makeWholeReader(unsigned depth, bool allowBatched) {
  if (!allowBatched || depth == 0) return makePlainWholeReader();
  auto ring = std::make_unique<UringReader>(std::min(depth, 256u));
  // Kernels without io_uring, or where it is switched off, read plainly.
  if (!ring->start()) return makePlainWholeReader();
  return ring;
}

}  // namespace halvo::platform
