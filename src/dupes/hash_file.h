// Hashing one file for the duplicate scan (and the WhatsApp cleaner).
// Reentrant: any number of threads may hash at once; each call takes its own
// buffer lease from bufPool() and closes its file on every way out.
#pragma once

#include <cstdint>
#include <string>

#include "files/sha256.h"
#include "util/err.h"

namespace halvo {

// Files up to this size are hashed whole even in quick mode.
inline constexpr int64_t kQuickSpan = 131072;
// Quick mode reads this much at the start and at the end.
inline constexpr int64_t kQuickPart = 65536;

enum HashMode { kQuickHash = 0, kFullHash = 1 };

struct FileHash {
  std::string hex;    // 64 lower-case hex digits; empty on error
  Sha256::Digest digest{};  // the same digest as bytes
  int64_t bytes = 0;  // bytes read, also when failing
  Err err;
};

// Full mode, or a size up to kQuickSpan: SHA-256 of the whole content, which
// must be exactly `size` bytes long. Quick mode above kQuickSpan: SHA-256 of
// the first 64 KiB followed by the 64 KiB at size - 65536, `size` being the
// listed size; a short read is an error.
FileHash hashFile(const std::string& path, int64_t size, int mode);

}  // namespace halvo
