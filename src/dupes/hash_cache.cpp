#include "dupes/hash_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "pictures/byte_source.h"
#include "platform/platform.h"
#include "util/paths.h"

namespace halvo {

static_assert(std::endian::native == std::endian::little, "the cache file is written in the machine's byte order");

namespace {

constexpr unsigned char kMagic[8] = {'H', 'A', 'L', 'V', 'O', 'H', 'C', '1'};
// Entries per read or write: about 1 MiB.
constexpr size_t kChunkEntries = 9362;

template <class T>
void put(unsigned char*& p, T v) {
  std::memcpy(p, &v, sizeof v);
  p += sizeof v;
}

template <class T>
T get(const unsigned char*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

bool allZero(const Sha256::Digest& d) {
  return std::all_of(d.begin(), d.end(), [](unsigned char c) { return c == 0; });
}

}  // namespace

bool cacheableFileSystem(std::string_view type) {
  // Linux names are lower case; "NTFS" is how Windows names its own (ReFS
  // is left out: its 128-bit file ids do not fit the 64-bit index).
  static const std::unordered_set<std::string_view> ok = {
      "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs", "zfs", "jfs", "reiserfs", "bcachefs", "nilfs2", "NTFS"};
  return ok.contains(type);
}

void encodeHashEntry(const HashEntry& e, unsigned char* out) {
  unsigned char* p = out;
  put(p, e.key.volume);
  put(p, e.key.index);
  put(p, e.key.size);
  put(p, e.key.mtimeNs);
  put(p, e.key.ctimeNs);
  put(p, e.seenDay);
  put(p, e.flags);
  std::memcpy(p, e.quick.data(), 32);
  std::memcpy(p + 32, e.full.data(), 32);
}

bool decodeHashEntry(const unsigned char* in, HashEntry& e) {
  const unsigned char* p = in;
  e.key.volume = get<uint64_t>(p);
  e.key.index = get<uint64_t>(p);
  e.key.size = get<int64_t>(p);
  e.key.mtimeNs = get<int64_t>(p);
  e.key.ctimeNs = get<int64_t>(p);
  e.seenDay = get<uint32_t>(p);
  e.flags = get<uint32_t>(p);
  std::memcpy(e.quick.data(), p, 32);
  std::memcpy(e.full.data(), p + 32, 32);
  if (e.flags != HashEntry::kQuick && e.flags != (HashEntry::kQuick | HashEntry::kFull)) return false;
  if (!(e.flags & HashEntry::kFull) && !allZero(e.full)) return false;
  return e.key.size >= 0 && e.key.ctimeNs != 0;
}

uint64_t hashCacheChecksum(uint64_t h, const unsigned char* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  return h;
}

std::string readHashCache(ByteSource& src, int64_t size, const std::function<void(const HashEntry&)>& each) {
  constexpr int64_t kFrame = kHashCacheHeader + kHashCacheTrailer;
  if (size < kFrame || (size - kFrame) % kHashCacheRecord != 0) return "its size is not that of a cache file";
  const uint64_t count = static_cast<uint64_t>(size - kFrame) / kHashCacheRecord;
  if (count > kHashCacheMaxEntries) return "it holds more entries than a cache may";
  unsigned char head[kHashCacheHeader];
  if (src.readAt(head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) return "it could not be read";
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return "it does not start as a cache file";
  uint64_t said;
  std::memcpy(&said, head + 8, 8);
  if (said != count) return "its entry count does not match its size";
  uint64_t sum = hashCacheChecksum(kHashCacheChecksumSeed, head, sizeof head);

  std::vector<unsigned char> buf(kChunkEntries * kHashCacheRecord);
  int64_t pos = kHashCacheHeader;
  uint64_t done = 0;
  HashKey last{};
  HashEntry e;
  while (done < count) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkEntries, count - done));
    size_t want = n * kHashCacheRecord;
    size_t got = 0;
    while (got < want) {
      int64_t r = src.readAt(buf.data() + got, want - got, pos + static_cast<int64_t>(got));
      if (r <= 0) return "it could not be read";
      got += static_cast<size_t>(r);
    }
    pos += static_cast<int64_t>(want);
    sum = hashCacheChecksum(sum, buf.data(), want);
    for (size_t i = 0; i < n; ++i) {
      if (!decodeHashEntry(buf.data() + i * kHashCacheRecord, e)) return "an entry breaks the format";
      // Strictly rising keys: the file is written in key order, each key once.
      if (done + i > 0 && !(last < e.key)) return "its entries are out of order";
      last = e.key;
      each(e);
    }
    done += n;
  }
  unsigned char tail[kHashCacheTrailer];
  if (src.readAt(tail, sizeof tail, pos) != static_cast<int64_t>(sizeof tail)) return "it could not be read";
  uint64_t stored;
  std::memcpy(&stored, tail, 8);
  if (stored != sum) return "its checksum does not match";
  return {};
}

// ---- HashCache ----

HashCache::HashCache(std::string dataDir, uint32_t today, LogFn log)
    : dir_(std::move(dataDir)), today_(today), log_(std::move(log)) {}

std::string HashCache::path() const { return joinPath(dir_, kHashCacheName); }

void HashCache::load(std::vector<HashKey> wanted) {
  matched_.clear();
  othersByDay_.clear();
  present_ = false;
  damage_.clear();
  auto f = platform::File::openRegular(path());
  if (!f.ok()) return;  // none yet: the first scan makes it
  auto st = f.value.stat();
  if (!st.ok()) return;
  std::sort(wanted.begin(), wanted.end());
  // Room for every possible match at once: growing a table of a million
  // entries step by step costs more than reading the whole file.
  if (st.value.size > 0) {
    const auto inFile = static_cast<uint64_t>(st.value.size) / kHashCacheRecord;
    matched_.reserve(static_cast<size_t>(std::min<uint64_t>({wanted.size(), inFile, kHashCacheMaxEntries})));
    platform::preferLargePages(matched_.data(), matched_.capacity() * sizeof(HashEntry));
  }
  // Both are in key order: one walk through each finds the matches.
  size_t w = 0;
  FileSource src(f.value);
  damage_ = readHashCache(src, st.value.size, [&](const HashEntry& e) {
    while (w < wanted.size() && wanted[w] < e.key) ++w;
    if (w < wanted.size() && wanted[w] == e.key) {
      matched_.push_back(e);
    } else {
      ++othersByDay_[e.seenDay];
    }
  });
  if (!damage_.empty()) {
    // Never trusted in part: the next save writes a whole new file.
    matched_.clear();
    othersByDay_.clear();
    if (log_) log_("hash cache: " + std::string(kHashCacheName) + " discarded: " + damage_);
    return;
  }
  present_ = true;
}

const HashEntry* HashCache::find(const HashKey& k) const {
  auto it = std::lower_bound(matched_.begin(), matched_.end(), k,
                             [](const HashEntry& e, const HashKey& key) { return e.key < key; });
  return it != matched_.end() && it->key == k ? &*it : nullptr;
}

HashEntry* HashCache::findMutable(const HashKey& k) { return const_cast<HashEntry*>(find(k)); }

void HashCache::sortFresh() {
  if (freshSorted_) return;
  std::stable_sort(fresh_.begin(), fresh_.end(), [](const HashEntry& a, const HashEntry& b) { return a.key < b.key; });
  // One file listed under two names gives one key twice; the last hash
  // stays. In place: a second copy of every entry would double the memory.
  size_t kept = 0;
  for (size_t i = 0; i < fresh_.size(); ++i) {
    if (kept > 0 && fresh_[kept - 1].key == fresh_[i].key) {
      fresh_[kept - 1] = fresh_[i];
    } else {
      fresh_[kept++] = fresh_[i];
    }
  }
  fresh_.resize(kept);
  freshSorted_ = true;
}

void HashCache::reserve(size_t n) {
  fresh_.reserve(fresh_.size() + n);
  platform::preferLargePages(fresh_.data(), fresh_.capacity() * sizeof(HashEntry));
}

void HashCache::storeQuick(const HashKey& k, const Sha256::Digest& d) {
  if (HashEntry* e = findMutable(k)) {
    if (e->quick != d) {
      // The same file state with another content cannot be: trust the new
      // hash and forget the rest.
      e->quick = d;
      e->flags = HashEntry::kQuick;
      e->full = {};
      changed_ = true;
    }
    return;
  }
  HashEntry e;
  e.key = k;
  e.seenDay = today_;
  e.flags = HashEntry::kQuick;
  e.quick = d;
  if (!fresh_.empty() && !(fresh_.back().key < k)) freshSorted_ = false;
  fresh_.push_back(e);
}

void HashCache::storeFull(const HashKey& k, const Sha256::Digest& d) {
  HashEntry* e = findMutable(k);
  if (!e) {
    sortFresh();
    auto it = std::lower_bound(fresh_.begin(), fresh_.end(), k,
                               [](const HashEntry& x, const HashKey& key) { return x.key < key; });
    if (it == fresh_.end() || it->key != k) return;  // a full hash goes with its quick one
    e = &*it;
  } else if (!(e->flags & HashEntry::kFull) || e->full != d) {
    changed_ = true;
  }
  e->full = d;
  e->flags |= HashEntry::kFull;
}

uint32_t HashCache::keptFrom(uint64_t mine, uint64_t* others) const {
  uint32_t from = today_ > kHashCacheKeepDays ? today_ - kHashCacheKeepDays : 0;
  uint64_t kept = 0;
  for (auto it = othersByDay_.lower_bound(from); it != othersByDay_.end(); ++it) kept += it->second;
  // Over the limit: whole days go, oldest first.
  for (auto it = othersByDay_.lower_bound(from); it != othersByDay_.end() && mine + kept > kHashCacheMaxEntries; ++it) {
    kept -= it->second;
    from = it->first + 1;
  }
  *others = kept;
  return from;
}

void HashCache::save() {
  sortFresh();
  const uint64_t mine = std::min<uint64_t>(matched_.size() + fresh_.size(), kHashCacheMaxEntries);
  uint64_t others = 0;
  const uint32_t from = keptFrom(mine, &others);
  uint64_t inFile = 0;
  for (const auto& [day, n] : othersByDay_) inFile += n;
  const bool seenBefore =
      std::any_of(matched_.begin(), matched_.end(), [&](const HashEntry& e) { return e.seenDay != today_; });
  const bool dirty = !fresh_.empty() || changed_ || seenBefore || others != inFile || !damage_.empty();
  if (!dirty) return;
  // The file may have changed since it was read: then only this scan's own
  // entries are written, never a mix with entries not checked again.
  if (!write(present_, from, others) && present_) (void)write(false, from, 0);
}

bool HashCache::write(bool withOld, uint32_t fromDay, uint64_t others) {
  const std::string final = path(), tmp = final + ".tmp";
  auto f = platform::File::createTruncate(tmp, 0600);
  if (!f.ok()) return true;  // nothing to retry with fewer entries
  const uint64_t mine = std::min<uint64_t>(matched_.size() + fresh_.size(), kHashCacheMaxEntries);
  const uint64_t count = mine + others;

  std::vector<unsigned char> out;
  out.reserve((kChunkEntries + 1) * kHashCacheRecord);
  bool failed = false;
  uint64_t sum = kHashCacheChecksumSeed;
  uint64_t written = 0;
  auto flush = [&] {
    sum = hashCacheChecksum(sum, out.data(), out.size());
    failed = failed || !f.value.writeAll(out.data(), out.size()).ok();
    out.clear();
  };
  auto emit = [&](const HashEntry& e) {
    size_t at = out.size();
    out.resize(at + kHashCacheRecord);
    encodeHashEntry(e, out.data() + at);
    ++written;
    if (out.size() >= kChunkEntries * kHashCacheRecord) flush();
  };
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  out.resize(kHashCacheHeader);
  std::memcpy(out.data() + sizeof kMagic, &count, 8);

  // This scan's entries (matched and fresh, disjoint, each in key order),
  // merged as they go out, all seen today; at most `mine` of them.
  size_t a = 0, b = 0;
  uint64_t mineLeft = mine;
  auto matchedNext = [&] { return a < matched_.size() && (b >= fresh_.size() || matched_[a].key < fresh_[b].key); };
  auto peekMine = [&]() -> const HashEntry* {
    if (mineLeft == 0) return nullptr;
    if (matchedNext()) return &matched_[a];
    return b < fresh_.size() ? &fresh_[b] : nullptr;
  };
  auto emitMine = [&] {
    HashEntry e = matchedNext() ? matched_[a++] : fresh_[b++];
    e.seenDay = today_;
    --mineLeft;
    emit(e);
  };

  std::string damage;
  if (withOld) {
    auto old = platform::File::openRegular(final);
    Result<platform::FileStat> st = old.ok() ? old.value.stat() : Result<platform::FileStat>(old.err);
    if (!st.ok()) {
      damage = "it could not be read";
    } else {
      FileSource src(old.value);
      damage = readHashCache(src, st.value.size, [&](const HashEntry& e) {
        for (const HashEntry* m = peekMine(); m && m->key < e.key; m = peekMine()) emitMine();
        const HashEntry* m = peekMine();
        if (m && m->key == e.key) return;  // this scan's version replaces it
        if (e.seenDay >= fromDay) emit(e);
      });
    }
  }
  while (peekMine()) emitMine();
  if (!out.empty()) flush();
  unsigned char tail[kHashCacheTrailer];
  std::memcpy(tail, &sum, 8);
  failed = failed || !f.value.writeAll(tail, sizeof tail).ok();
  failed = !f.value.close().ok() || failed;
  // Anything but the planned count means the old file changed meanwhile.
  const bool whole = damage.empty() && written == count;
  if (failed || !whole) {
    (void)platform::removeFile(tmp);
    return failed;  // a write failure is not retried; a changed file is
  }
  (void)platform::replaceFile(tmp, final);
  return true;
}

}  // namespace halvo
