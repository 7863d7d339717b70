// The fingerprint cache: every fingerprint made, good or not, under its
// file's key (path, size, modification time), kept in memory for the life of
// the process and in "pichash.tsv" in the data folder between runs. The file
// is read by the first look-alike pass and rewritten after every pass that
// added entries. A changed file gets a new key; its old entry stays until
// the table outgrows its limit.
//
// Threads: one lock guards the table and its flags. Load and save hold it for
// their whole file work; the picture workers hold it for one lookup or one
// store at a time, never while they read a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pictures/byte_source.h"
#include "pictures/fingerprint.h"
#include "util/thread_annotations.h"

namespace halvo {

inline constexpr const char* kPicCacheName = "pichash.tsv";
inline constexpr size_t kPicCacheMaxEntries = 200000;
inline constexpr size_t kPicCacheMaxLine = 1048576;

using PicTable = std::unordered_map<std::string, PicInfo>;

// One line of the file (without its line end) as key and fingerprint;
// false for a line that is skipped.
bool parsePicCacheLine(std::string_view line, std::string& key, PicInfo& info);
// The line written for an entry, line end included.
std::string picCacheLine(const std::string& key, const PicInfo& info);
// Reads lines from the source into the table, a later key replacing an
// earlier one. A line longer than the limit (with its line end) or a read
// error ends the reading; what was read stays.
void readPicCache(ByteSource& src, PicTable& table);

class PicCache {
 public:
  explicit PicCache(std::string dataDir) : dir_(std::move(dataDir)) {}

  // Loads the file once per process; cheap afterwards.
  void load() EXCLUDES(mu_);
  // Writes the table when it changed since the last save; a table above the
  // limit is emptied first. Keeps it dirty when the temporary file cannot
  // be made.
  void save() EXCLUDES(mu_);
  std::optional<PicInfo> lookup(const std::string& key) const EXCLUDES(mu_);
  void store(const std::string& key, const PicInfo& info) EXCLUDES(mu_);
  size_t size() const EXCLUDES(mu_);
  bool dirty() const EXCLUDES(mu_);

 private:
  const std::string dir_;
  mutable Mutex mu_;
  PicTable table_ GUARDED_BY(mu_);
  bool loaded_ GUARDED_BY(mu_) = false;
  bool dirty_ GUARDED_BY(mu_) = false;
};

}  // namespace halvo
