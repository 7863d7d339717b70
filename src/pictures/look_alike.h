// Look-alike grouping, a step of the duplicate scan: every picture is
// fingerprinted (through the cache) on a pool of picture workers; pictures
// whose upright aspect ratios differ by at most 0.06 and whose hashes differ
// in at most 6 bits are close, and a look-alike group is a connected set
// under that relation. An exact-duplicate group that one of its pictures
// belongs to is folded into that look-alike group.
//
// Threads: the workers share an atomic index and write each result slot
// once; the counters are atomics the status route reads at any time; the
// grouping runs on the caller's thread after the workers have stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/fileinfo.h"
#include "pictures/fingerprint.h"
#include "pictures/pic_cache.h"

namespace halvo {

inline constexpr double kRatioWindow = 0.06;
inline constexpr int kMaxHashDistance = 6;

// What the picture step reports while it works, and how it is stopped.
struct PicProgress {
  std::atomic<int64_t>* total = nullptr;      // pictures to fingerprint
  std::atomic<int64_t>* done = nullptr;       // fingerprinted so far, cache hits included
  std::atomic<int64_t>* fromThumb = nullptr;  // made from the EXIF thumbnail
  std::atomic<int64_t>* fromDc = nullptr;     // from the DC image
  std::atomic<int64_t>* fromFull = nullptr;   // from a full decode
  std::atomic<int64_t>* failed = nullptr;     // could not be fingerprinted
  const std::atomic<bool>* cancel = nullptr;
};

struct LookAlikeResult {
  std::vector<std::vector<FileInfo>> groups;       // each in keeping order, at least 2 files
  std::vector<std::vector<FileInfo>> unfolded;     // exact groups left alone, in input order
  std::unordered_map<std::string, PicInfo> facts;  // path -> fingerprint
};

// Picture workers: the machine's processors, at least 2, at most 16.
int pictureWorkers(int cpus);

// Fingerprints every entry (cache first), in list order. Entries left alone
// by a cancellation are not OK. Saves the cache at the end, also after a
// cancellation. cache may be null (nothing remembered).
std::vector<PicInfo> hashPictures(const PicProgress& progress, PicCache* cache, const std::vector<FileInfo>& list);

// The grouping alone, over fingerprints already made: `list` is the list
// that was fingerprinted (one picture per exact group), fps its results.
LookAlikeResult groupPictures(const std::vector<FileInfo>& list, const std::vector<PicInfo>& fps,
                              const std::vector<std::vector<FileInfo>>& exact);

// The whole step: picks one picture per exact group, fingerprints, groups.
LookAlikeResult lookAlike(const PicProgress& progress, PicCache* cache, const std::vector<FileInfo>& pictures,
                          const std::vector<std::vector<FileInfo>>& exact);

}  // namespace halvo
