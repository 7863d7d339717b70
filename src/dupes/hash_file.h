// Hashing files for the duplicate scan (and the WhatsApp cleaner), one at a
// time or two side by side.
// Reentrant: any number of threads may hash at once; each call takes its own
// buffer leases from bufPool() and closes its files on every way out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/sha256.h"
#include "util/err.h"

namespace halvo {

// Files up to this size are hashed whole even in quick mode.
inline constexpr int64_t kQuickSpan = 131072;
// Quick mode reads this much at the start and at the end.
inline constexpr int64_t kQuickPart = 65536;

enum class HashMode { Quick, Full };

inline constexpr HashMode kQuickHash = HashMode::Quick;
inline constexpr HashMode kFullHash = HashMode::Full;

// What a running scan lends each hash: its stop flag, read between reads, and
// its byte counter, advanced as bytes arrive (so progress shows during a
// large file, not after it). Either may be null.
struct HashProgress {
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<int64_t>* bytes = nullptr;
};

struct FileHash {
  std::string hex;          // 64 lower-case hex digits; empty on error
  Sha256::Digest digest{};  // the same digest as bytes
  int64_t bytes = 0;        // bytes read, also when failing
  Err err;
  // Quick mode above kQuickSpan: the state after the first kQuickPart bytes,
  // where the whole content's hash can go on from.
  std::optional<Sha256State> head;
};

// Where a full hash goes on from instead of reading the start again: the
// head state a quick hash saved, and the modification time the listing saw.
// The file must still have that time and the listed size, or it fails as
// changed (its head might no longer be the one hashed).
struct HashResume {
  Sha256State head;
  int64_t mtime = 0;
};

// Full mode, or a size up to kQuickSpan: SHA-256 of the whole content, which
// must be exactly `size` bytes long ("the file changed while it was
// scanned" otherwise). Quick mode above kQuickSpan: SHA-256 of the first
// 64 KiB followed by the 64 KiB at size - 65536, `size` being the listed
// size; a short read is an error.
// Only regular files are read; anything else fails at once. A set cancel
// flag ends the hash with a Cancelled error before the next read.
// In full mode a `resume` (may be null) skips the head: the result is the
// same digest, with kQuickPart fewer bytes read.
FileHash hashFile(const std::string& path, int64_t size, HashMode mode, HashProgress progress = {},
                  const HashResume* resume = nullptr);

// Two files hashed side by side, read in turn chunk by chunk; the results
// equal those of hashFile on each (each fails or succeeds on its own). Files
// of the same size are hashed together all the way, others while both have
// content left.
std::array<FileHash, 2> hashFilePair(const std::string& pathA, int64_t sizeA, const std::string& pathB, int64_t sizeB,
                                     HashMode mode, HashProgress progress = {}, const HashResume* resumeA = nullptr,
                                     const HashResume* resumeB = nullptr);

namespace platform {
class WholeReader;
}

// Small files, hashed whole many at a time: each is read with one request,
// and a batch of requests goes to the system at once where it can batch them
// (see platform/whole_read.h). Results equal those of hashFile in either
// mode, for files of at most kBatchMax bytes.
inline constexpr int64_t kBatchMax = kQuickSpan;
inline constexpr size_t kBatchFiles = 32;

struct SmallFile {
  std::string_view path;
  int64_t size = 0;  // at most kBatchMax
};

// One per thread: it owns its read buffers and its batch of requests.
class BatchHasher {
 public:
  // With `batched` false files are read one after the other with plain calls.
  explicit BatchHasher(bool batched);
  ~BatchHasher();
  BatchHasher(const BatchHasher&) = delete;
  BatchHasher& operator=(const BatchHasher&) = delete;

  // Hashes up to kBatchFiles files; out[i] is the result for files[i].
  void hash(std::span<const SmallFile> files, std::span<FileHash> out, HashProgress progress = {});
  // True when reads go to the system in batches.
  bool batched() const;

 private:
  struct FreeAligned {
    void operator()(char* p) const;
  };
  std::unique_ptr<platform::WholeReader> reader_;
  std::unique_ptr<char, FreeAligned> arena_;
};

}  // namespace halvo
