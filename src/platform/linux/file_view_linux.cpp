// Mapped reading on Linux. A mapped file truncated under its reader makes
// the read fault with SIGBUS; readGuarded turns that fault, when it hits a
// view of the guarding thread, into a jump back to the guard (the same
// per-file failure as a short read), and leaves every other SIGBUS to end
// the process as before.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace halvo::platform {

namespace {

struct Guard {
  const FileView* views[2];
  volatile sig_atomic_t which;  // the view that faulted: 1 or 2
  sigjmp_buf env;
};

thread_local Guard* tlGuard = nullptr;
struct sigaction gBefore {};

bool inView(const FileView* v, const void* addr) {
  auto a = static_cast<const char*>(addr);
  return v && a >= v->data() && a < v->data() + v->size();
}

void onSigbus(int sig, siginfo_t* info, void* ctx) {
  Guard* g = tlGuard;
  for (int i = 0; g && i < 2; ++i) {
    if (inView(g->views[i], info->si_addr)) {
      g->which = i + 1;
      siglongjmp(g->env, 1);
    }
  }
  // Not a fault of a guarded read: what was in place before decides.
  if ((gBefore.sa_flags & SA_SIGINFO) && gBefore.sa_sigaction) {
    gBefore.sa_sigaction(sig, info, ctx);
    return;
  }
  if (gBefore.sa_handler != SIG_DFL && gBefore.sa_handler != SIG_IGN && gBefore.sa_handler != nullptr) {
    gBefore.sa_handler(sig);
    return;
  }
  // The default: the faulting access repeats and ends the process.
  ::signal(SIGBUS, SIG_DFL);
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = onSigbus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &gBefore);
  });
}

}  // namespace

FileView::~FileView() {
  if (base_) ::munmap(base_, length_);
}

FileView::FileView(FileView&& o) noexcept
    : data_(o.data_), size_(o.size_), base_(o.base_), length_(o.length_) {
  o.data_ = nullptr;
  o.base_ = nullptr;
  o.size_ = o.length_ = 0;
}

FileView& FileView::operator=(FileView&& o) noexcept {
  if (this != &o) {
    if (base_) ::munmap(base_, length_);
    data_ = o.data_;
    size_ = o.size_;
    base_ = o.base_;
    length_ = o.length_;
    o.data_ = nullptr;
    o.base_ = nullptr;
    o.size_ = o.length_ = 0;
  }
  return *this;
}

Result<FileView> FileView::map(const File& f, int64_t offset, size_t n) {
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  if (n == 0 || offset < 0 || !f.isOpen()) return Err::of("nothing to map");
  const int64_t start = offset / page * page;
  const size_t lead = static_cast<size_t>(offset - start);
  // Populated at once: one call maps what the page cache holds (and reads
  // the rest) instead of one fault per few pages.
  void* p = ::mmap(nullptr, n + lead, PROT_READ, MAP_SHARED | MAP_POPULATE, f.fd_, start);
  if (p == MAP_FAILED) return sysErr("mmap", "", errno);
  (void)::madvise(p, n + lead, MADV_SEQUENTIAL);
  FileView v;
  v.base_ = p;
  v.length_ = n + lead;
  v.data_ = static_cast<const char*>(p) + lead;
  v.size_ = n;
  return v;
}

int readGuarded(const FileView* a, const FileView* b, void (*fn)(void*), void* arg) {
  installOnce();
  Guard g{{a, b}, 0, {}};
  // The signal mask is saved and restored: the jump leaves the handler with
  // SIGBUS blocked otherwise.
  if (sigsetjmp(g.env, 1) != 0) {
    tlGuard = nullptr;
    return g.which;
  }
  tlGuard = &g;
  fn(arg);
  tlGuard = nullptr;
  return 0;
}

}  // namespace halvo::platform
