#include "pictures/pic_cache.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "util/paths.h"

namespace halvo {

namespace {

constexpr size_t kFirstBuffer = 65536;
constexpr size_t kWriteBuffer = 4096;

int decimalOrZero(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

bool hex64(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool parsePicCacheLine(std::string_view line, std::string& key, PicInfo& info) {
  std::string_view f[7];
  size_t n = 0, at = 0;
  while (n < 7) {
    size_t tab = line.find('\t', at);
    f[n++] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (n < 6) return false;
  // Field 6 ends at the next tab. A seventh field "low" marks a picture of
  // too little detail; anything else beyond the sixth is ignored.
  info = PicInfo{};
  if (!f[3].empty()) {
    if (!hex64(f[3], info.hash)) return false;
    info.w = decimalOrZero(f[4]);
    info.h = decimalOrZero(f[5]);
    info.ok = true;
    info.lowDetail = n == 7 && f[6] == "low";
  }
  key.assign(f[0]);
  key += '\x01';
  key += f[1];
  key += '\x01';
  key += f[2];
  return true;
}

std::string picCacheLine(const std::string& key, const PicInfo& info) {
  // Size and time hold no 0x01, so the path is whatever precedes them.
  const size_t b = key.rfind('\x01');
  const size_t a = b == std::string::npos || b == 0 ? std::string::npos : key.rfind('\x01', b - 1);
  std::string out;
  if (a == std::string::npos) return out;  // not a key this cache made
  // A Linux name may hold a tab or a line end, which the file cannot carry:
  // such a picture is remembered for this process only.
  if (key.find_first_of("\t\n\r") != std::string::npos) return out;
  out.append(key, 0, a).append("\t");
  out.append(key, a + 1, b - a - 1).append("\t");
  out.append(key, b + 1).append("\t");
  if (info.ok) {
    char hex[17];
    auto r = std::to_chars(hex, hex + sizeof hex, info.hash, 16);
    out.append(hex, r.ptr);
  }
  out += '\t' + std::to_string(info.ok ? info.w : 0) + '\t' + std::to_string(info.ok ? info.h : 0);
  if (info.ok && info.lowDetail) out += "\tlow";
  out += '\n';
  return out;
}

void readPicCache(ByteSource& src, PicTable& table) {
  std::vector<char> buf(kFirstBuffer);
  std::string key;
  PicInfo info;
  size_t have = 0;  // bytes of buf in use, starting with a line's first byte
  int64_t pos = 0;
  bool end = false;
  for (;;) {
    // Hand out every complete line in the buffer.
    size_t start = 0;
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(buf.data() + start, '\n', have - start));
      if (!nl) break;
      std::string_view line(buf.data() + start, static_cast<size_t>(nl - buf.data()) - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (parsePicCacheLine(line, key, info)) table[key] = info;
      start = static_cast<size_t>(nl - buf.data()) + 1;
    }
    std::memmove(buf.data(), buf.data() + start, have - start);
    have -= start;
    if (end) break;
    if (have == buf.size()) {
      // The line so far fills the buffer: grow it, up to the limit.
      if (buf.size() >= kPicCacheMaxLine) return;
      buf.resize(std::min(buf.size() * 2, kPicCacheMaxLine));
    }
    int64_t got = src.readAt(buf.data() + have, buf.size() - have, pos);
    if (got < 0) return;
    if (got == 0) {
      end = true;
      // A last line without its line end still counts.
      if (have > 0 && have < buf.size()) buf[have++] = '\n';
      continue;
    }
    pos += got;
    have += static_cast<size_t>(got);
  }
}

void PicCache::load() {
  Lock lk(mu_);
  if (loaded_) return;
  loaded_ = true;
  table_.clear();
  auto f = platform::File::openRegular(joinPath(dir_, kPicCacheName));
  if (!f.ok()) return;
  FileSource src(f.value);
  readPicCache(src, table_);
}

void PicCache::save() {
  Lock lk(mu_);
  if (!dirty_) return;
  if (table_.size() > kPicCacheMaxEntries) table_.clear();
  const std::string final = joinPath(dir_, kPicCacheName), tmp = final + ".tmp";
  auto f = platform::File::createTruncate(tmp, 0666);
  if (!f.ok()) return;  // stays dirty: the next pass tries again
  std::string out;
  out.reserve(kWriteBuffer + 512);
  bool failed = false;
  for (const auto& [key, info] : table_) {
    out += picCacheLine(key, info);
    if (out.size() >= kWriteBuffer) {
      failed = failed || !f.value.writeAll(out.data(), out.size()).ok();
      out.clear();
    }
  }
  if (!out.empty()) failed = failed || !f.value.writeAll(out.data(), out.size()).ok();
  failed = !f.value.close().ok() || failed;
  // A cache cut short would drop fingerprints silently; keep the old file then.
  if (!failed) (void)platform::replaceFile(tmp, final);
  dirty_ = false;
}

std::optional<PicInfo> PicCache::lookup(const std::string& key) const {
  Lock lk(mu_);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

void PicCache::store(const std::string& key, const PicInfo& info) {
  Lock lk(mu_);
  table_[key] = info;
  dirty_ = true;
}

size_t PicCache::size() const {
  Lock lk(mu_);
  return table_.size();
}

bool PicCache::dirty() const {
  Lock lk(mu_);
  return dirty_;
}

}  // namespace halvo
