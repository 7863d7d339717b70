// Reading many small files whole, many at a time.
//
// Thousands of small files dominate a duplicate scan: per file, the open,
// the read and the close cost more than the hashing. Where the system can
// (io_uring on Linux), each file's open, read and close go to the kernel as
// one linked chain, and a whole batch of chains is submitted with one call:
// fewer system calls, and, on a cold disk, many requests in flight at once.
// Elsewhere the same interface reads the files one after the other with
// plain calls. Both give the same bytes and the same errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "util/err.h"

namespace halvo::platform {

struct WholeRead {
  std::string path;     // in
  char* buf = nullptr;  // in: room for `want` bytes
  size_t want = 0;      // in: one read of at most this many bytes from the start
  size_t got = 0;       // out: bytes read
  Err err;              // out
};

class WholeReader {
 public:
  virtual ~WholeReader() = default;
  // Reads each file with one read of `want` bytes from its start (a
  // shorter result is the end of the file) and closes it. Returns when
  // every file is done. A set `cancel` flag (may be null) ends the files
  // not read yet with a Cancelled error. Files opened here never follow a
  // final symbolic link; a file stuck on open (a pipe put in a file's
  // place) fails after a while instead of stalling the caller.
  virtual void readAll(std::span<WholeRead> files, const std::atomic<bool>* cancel) = 0;
  // True when files go to the kernel in batches.
  virtual bool batched() const = 0;
};

// A reader of up to `depth` files per batch. With `allowBatched` false, or
// where the system offers no batching, files are read one at a time.
std::unique_ptr<WholeReader> makeWholeReader(unsigned depth, bool allowBatched);

// The plain reader, one file at a time; the batched one falls back on it.
std::unique_ptr<WholeReader> makePlainWholeReader();

}  // namespace halvo::platform
