// Exact hashes remembered between scans, in "hashcache.bin" in the data
// folder, so that a second scan of a tree reads only what changed.
//
// An entry is found only while its file is exactly as it was when hashed:
// the key is the volume, the file id, the size, and the modification and
// change times to the nanosecond. Any write, truncation, rename, new link or
// time change moves the change time, and a replaced file has another id, so
// a changed file never finds its old entry. A hash is remembered only when
// the file's change time lies well before the scan began (kHashCacheSettleNs):
// two changes within one tick of a file system's clock would otherwise leave
// the same change time on different content. Volumes whose ids or change
// times cannot be trusted (FAT, exFAT, network and FUSE file systems) are
// never looked up or remembered (cacheableFileSystem).
//
// The file: a header ("HALVOHC1" and the entry count), the entries in key
// order, fixed size, and a checksum of everything before it. A file that
// breaks any rule is discarded whole, with a log line, and rewritten by the
// next save. Bounds: entries that no scan has hashed or looked up for
// kHashCacheKeepDays days are dropped; beyond kHashCacheMaxEntries the
// entries of the oldest days go first (whole days), and a single scan's own
// entries beyond the limit are not remembered.
//
// A HashCache belongs to one scan and is used by one thread at a time: it
// holds only the entries of that scan's candidates, so a large file costs
// memory only for the files being scanned. The file is written to a
// temporary file beside it and renamed over it.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/sha256.h"

namespace halvo {

class ByteSource;

inline constexpr const char* kHashCacheName = "hashcache.bin";
inline constexpr uint64_t kHashCacheMaxEntries = 1'000'000;
inline constexpr uint32_t kHashCacheKeepDays = 90;
// How long before the scan's start a file's last change must lie for its hash to be
// remembered: more than the coarsest clock tick of a cached file system (1 s
// on ext3 and small ext4), with room for the clock's own steps.
inline constexpr int64_t kHashCacheSettleNs = 2'000'000'000;
inline constexpr size_t kHashCacheHeader = 16;
inline constexpr size_t kHashCacheRecord = 112;
inline constexpr size_t kHashCacheTrailer = 8;

// True for file system types (as the platform layer names them) that keep
// stable file ids and a change time that every change moves.
bool cacheableFileSystem(std::string_view type);

struct HashKey {
  uint64_t volume = 0;
  uint64_t index = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  auto operator<=>(const HashKey&) const = default;
};

struct HashEntry {
  enum : uint32_t { kQuick = 1, kFull = 2 };
  HashKey key;
  uint32_t seenDay = 0;    // days since 1970 of the last scan that used the entry
  uint32_t flags = 0;      // kQuick always; kFull when the whole content was hashed
  Sha256::Digest quick{};  // the quick hash (the whole content's up to 128 KiB)
  Sha256::Digest full{};   // the whole content's hash, with kFull
};

// The fixed-size form of an entry in the file, and back (false for an entry
// that breaks a rule of the format).
void encodeHashEntry(const HashEntry& e, unsigned char* out);
bool decodeHashEntry(const unsigned char* in, HashEntry& e);
// The checksum the file ends with, over n bytes (a multiple of 8) after h.
uint64_t hashCacheChecksum(uint64_t h, const unsigned char* p, size_t n);
inline constexpr uint64_t kHashCacheChecksumSeed = 0x48616c766f484331ULL;

// Reads a whole cache file of `size` bytes from the source, handing each
// entry to `each` in file order. Returns why the file is damaged, or an
// empty text when it is whole; on damage, entries handed out so far must
// not be trusted.
std::string readHashCache(ByteSource& src, int64_t size, const std::function<void(const HashEntry&)>& each);

class HashCache {
 public:
  using LogFn = std::function<void(const std::string&)>;
  // `today` is the day the scan runs, in days since 1970; `log` (may be
  // empty) receives a line when the file is found damaged.
  HashCache(std::string dataDir, uint32_t today, LogFn log);

  // Reads the file, keeping the entries whose keys are wanted.
  void load(std::vector<HashKey> wanted);
  // The entry of a key, or null.
  const HashEntry* find(const HashKey& k) const;
  // Room for n more entries of this scan, so storing never doubles the table.
  void reserve(size_t n);
  void storeQuick(const HashKey& k, const Sha256::Digest& d);
  void storeFull(const HashKey& k, const Sha256::Digest& d);
  // Writes the file when anything in it would change.
  void save();

  size_t loaded() const { return matched_.size(); }
  size_t stored() const { return fresh_.size(); }
  // Why the file read by load was discarded; empty when it was not.
  const std::string& damage() const { return damage_; }

 private:
  std::string path() const;
  HashEntry* findMutable(const HashKey& k);
  void sortFresh();
  // The oldest day of entries from other scans that is kept, and how many are kept.
  uint32_t keptFrom(uint64_t mine, uint64_t* others) const;
  bool write(bool withOld, uint32_t fromDay, uint64_t others);

  const std::string dir_;
  const uint32_t today_;
  LogFn log_;
  std::vector<HashEntry> matched_;  // from the file, in key order
  std::vector<HashEntry> fresh_;    // hashed by this scan
  bool freshSorted_ = true;
  bool changed_ = false;  // a matched entry gained a hash
  bool present_ = false;  // a whole file was read
  std::string damage_;
  std::map<uint32_t, uint64_t> othersByDay_;  // file entries not wanted, by day
};

}  // namespace halvo
