/*
 * Reads files one after another. Each WholeRead is handled in order: the cancel flag is checked,
 * the file is opened as a regular file, and one read fills buf. Each entry gets its own got and
 * err.
 */
#include "platform/platform.h"
#include "platform/whole_read.h"

namespace halvo::platform {

namespace {

class PlainReader final : public WholeReader {
 public:
  void readAll(std::span<WholeRead> files, const std::atomic<bool>* cancel) override {
    for (auto& f : files) {
      // Reset first, so a cancelled or failed entry reports zero bytes.
      f.got = 0;
      if (cancel && cancel->load(std::memory_order_relaxed)) {
        f.err = Err::of("cancelled", ErrKind::Cancelled);
        continue;
      }
      auto opened = File::openRegular(f.path);
      if (!opened.ok()) {
        f.err = opened.err;
        continue;
      }
      auto r = opened.value.read(f.buf, f.want);
      if (!r.ok()) {
        f.err = r.err;
        continue;
      }
      f.got = r.value;
      // Cleared so a reused entry keeps no earlier error.
      f.err = {};
    }
  }
  bool batched() const override { return false; }
};

}  // namespace

std::unique_ptr<WholeReader> makePlainWholeReader() { return std::make_unique<PlainReader>(); }

}  // namespace halvo::platform
