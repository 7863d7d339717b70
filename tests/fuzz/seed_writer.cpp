// Writes seeds for the fuzz targets whose input Halvo itself writes, through
// Halvo's own writers: undo journals (a batch begun and finished in a data
// folder), backup indexes (written to a backup root), hash caches (stored and
// saved), fingerprint cache lines (of the pictures given), the JSON of request
// bodies, and Recycle Bin "$I" records as Windows lays them out.
//
//   seed_writer OUT_DIR [PICTURE...]     (fills OUT_DIR/corpus-<target>)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/api.h"
#include "dupes/hash_cache.h"
#include "files/kinds.h"
#include "pictures/byte_source.h"
#include "pictures/fingerprint.h"
#include "pictures/pic_cache.h"
#include "platform/platform.h"
#include "tools/backup_index.h"
#include "undo/journal.h"
#include "util/paths.h"
#include "../unit/recycle_fixture.h"

using namespace halvo;

namespace {

std::string g_out;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string dir = g_out + "/corpus-" + target;
  (void)platform::makeDirs(dir);
  std::ofstream f(dir + "/" + name, std::ios::binary);
  f << bytes;
  if (!f) {
    std::fprintf(stderr, "seed_writer: cannot write %s/%s\n", dir.c_str(), name.c_str());
    std::exit(1);
  }
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Copies every file of a folder Halvo wrote into the corpus, under names that
// do not change from run to run (a journal's name holds the time).
void takeFolder(const std::string& dir, const std::string& target, const std::string& prefix) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < files.size(); ++i) put(target, prefix + std::to_string(i + 1), slurp(files[i]));
}

// Names a journal or index may hold: plain, spaces, non-ASCII, bytes that are
// not UTF-8 (legal in Linux names), quotes and backslashes.
const std::vector<std::string> kNames = {
    "/home/u/Pictures/IMG_0001.jpg",
    "/home/u/Music/Beyonc\xC3\xA9 - Halo.mp3",
    "/home/u/\xE5\x86\x99\xE7\x9C\x9F/a b.png",
    "/home/u/odd\xFF\xFEname.txt",
    "/home/u/q\"uote\\back.txt",
    "/home/u/emoji \xF0\x9F\x98\x80.gif",
};

void journals(const std::string& work) {
  const std::string data = joinPath(work, "data");
  Journal j(data);
  {
    std::vector<UndoEntry> planned;
    for (size_t i = 0; i < kNames.size(); ++i)
      planned.push_back({kNames[i], std::string(kRecycleBinPrefix) + kNames[i]});
    auto b = j.begin(kDuplicatesBatch, planned);
    if (b.ok()) {
      for (size_t i = 0; i < kNames.size(); i += 2) b.value.done(i, "item-" + std::to_string(i) + ".jpg");
      b.value.finish();
    }
  }
  {
    std::vector<UndoEntry> planned;
    for (const auto& n : kNames) planned.push_back({n, "/home/u/Sorted/" + n.substr(8)});
    auto b = j.begin(kOrganizeBatch, planned);
    // Left unfinished on purpose: the journal written ahead lists every planned move.
    if (b.ok()) put("journal", "planned.json", slurp(b.value.path()));
    if (b.ok()) b.value.finish();
  }
  takeFolder(j.dir(), "journal", "written-");
  // A journal of an older version: no kind, no exact bytes.
  put("journal", "old.json", formatUndoLog(UndoLog{"2023-01-02 03:04:05", {{"/a/b.txt", "/c/b.txt"}}, ""}));
}

void backupIndexes(const std::string& work) {
  BackupIndex idx;
  int64_t t = 1700000000000;
  for (const auto& n : kNames)
    idx[indexKey(n.substr(8))] =
        bkEntry{static_cast<int64_t>(n.size()) * 1000, t += 3600000, "2024-05-01/" + n.substr(8)};
  const std::string root = joinPath(work, "drive");
  (void)platform::makeDirs(root);
  if (writeIndex(root, idx).ok()) put("backup_index", "index.json", slurp(joinPath(root, kIndexName)));
  put("backup_index", "empty.json", encodeIndex({}));
  put("backup_index", "one.json", encodeIndex({{indexKey("Documents/Tax/2024.pdf"), bkEntry{5, 6, "x"}}}));
}

void hashCaches(const std::string& work) {
  const std::string data = joinPath(work, "hc");
  (void)platform::makeDirs(data);
  {
    HashCache c(data, 20000, {});
    c.load({});
    for (uint64_t i = 0; i < 5; ++i) {
      HashKey k{0x801, 1000 + i, static_cast<int64_t>(4096 * i + 1), 1700000000123456789 + static_cast<int64_t>(i),
                1700000000223456789};
      Sha256::Digest d{};
      for (size_t b = 0; b < d.size(); ++b) d[b] = static_cast<unsigned char>(i * 31 + b);
      c.storeQuick(k, d);
      if (i % 2) c.storeFull(k, d);
    }
    c.save();
  }
  put("hash_cache", "five.bin", slurp(joinPath(data, kHashCacheName)));
  {
    // A later day's scan keeps the old entries and adds its own.
    HashCache c(data, 20001, {});
    c.load({HashKey{0x801, 1000, 1, 1700000000123456789, 1700000000223456789}});
    c.storeQuick(HashKey{0x802, 7, 9, 1, 2}, Sha256::Digest{});
    c.save();
  }
  put("hash_cache", "two-days.bin", slurp(joinPath(data, kHashCacheName)));
  // The same entries without their frame, for the target that adds it.
  for (const char* name : {"five.bin", "two-days.bin"}) {
    std::string whole = slurp(g_out + "/corpus-hash_cache/" + name);
    if (whole.size() >= kHashCacheHeader + kHashCacheTrailer)
      put("hash_cache_records", name,
          whole.substr(kHashCacheHeader, whole.size() - kHashCacheHeader - kHashCacheTrailer));
  }
}

void picCaches(const std::vector<std::string>& pictures) {
  std::string all;
  int n = 0;
  for (const auto& p : pictures) {
    const std::string bytes = slurp(p);
    MemSource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    PicReading r = readPictureFrom(src, static_cast<int64_t>(bytes.size()), extOf(p));
    std::string line = picCacheLine(picKey(p, static_cast<int64_t>(bytes.size()), 1700000000000 + n), r.info);
    all += line;
    if (++n <= 8) put("pic_cache", "one-" + std::to_string(n) + ".tsv", line);
  }
  if (!all.empty()) put("pic_cache", "many.tsv", all);
}

void jsonBodies() {
  int n = 0;
  auto body = [&](const Json& j) { put("json_body", "body-" + std::to_string(++n) + ".json", writeJSON(j)); };
  body(Json{{"path", kNames[1]}});
  body(Json{{"paths", kNames}});
  body(Json{{"ids", {1, 2, 3, 40000000000}}});
  body(Json{{"minSize", 1048576}, {"skipSystem", true}, {"paths", {"/home/u"}}});
  body(Json{{"path", kNames[3]}, {"nested", {{"a", {1.5, -2, nullptr, "x"}}}}});
  body(Json::object());
  // Numbers no 64-bit whole number holds, where a whole number is asked for.
  body(Json{{"minSize", 3e46}, {"ids", {-1e300, 9.3e18}}});
}

void recycleRecords() {
  using namespace testing_recycle;
  const int64_t may2024 = 133590240000000000;
  put("recycle_info", "v2.bin", recycleInfoV2(u"C:\\Users\\u\\Pictures\\\u00DCber \U0001F600.jpg", may2024, 4096));
  put("recycle_info", "v1.bin", recycleInfoV1(u"C:\\Users\\u\\Documents\\report.docx", may2024, 77));
  put("recycle_info", "v2-long.bin", recycleInfoV2(u"D:\\" + std::u16string(300, u'a') + u".txt", may2024 + 1, 1));
  put("recycle_info", "v2-unc.bin", recycleInfoV2(u"\\\\server\\share\\\u5199\u771F.png", 1, 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: seed_writer OUT_DIR [PICTURE...]\n");
    return 2;
  }
  g_out = argv[1];
  const auto tmp = std::filesystem::temp_directory_path() / ("halvo-seeds-" + std::to_string(std::random_device{}()));
  const std::string work = tmp.string();
  std::filesystem::create_directories(tmp);
  journals(work);
  backupIndexes(work);
  hashCaches(work);
  picCaches(std::vector<std::string>(argv + 2, argv + argc));
  jsonBodies();
  recycleRecords();
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return 0;
}
