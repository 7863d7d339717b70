#include "files/kinds.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/paths.h"
#include "platform/platform.h"
#include "util/codec.h"

namespace halvo {

namespace {

struct KindRow {
  const char* kind;
  std::vector<const char*> exts;
};

const std::vector<KindRow>& kindExts() {
  static const std::vector<KindRow> t = {
      {"Pictures", {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "tif", "tiff", "raw", "cr2", "nef",
                    "arw", "dng", "svg", "ico", "psd", "jfif"}},
      {"Videos", {"mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "m4v", "3gp", "mpg", "mpeg", "ts", "mts", "m2ts",
                  "vob"}},
      {"Music", {"mp3", "m4a", "wav", "flac", "aac", "ogg", "oga", "opus", "wma", "aiff", "aif", "amr", "mid", "midi"}},
      {"Documents", {"pdf", "doc", "docx", "xls", "xlsx", "csv", "ppt", "pptx", "txt", "rtf", "odt", "ods", "odp",
                     "pages", "numbers", "key", "epub", "md", "html", "htm", "xps", "one", "pub", "vcf"}},
  };
  return t;
}

const std::unordered_map<std::string, std::string>& extKind() {
  static const std::unordered_map<std::string, std::string> m = [] {
    std::unordered_map<std::string, std::string> r;
    for (const auto& row : kindExts())
      for (const char* e : row.exts) r.emplace(e, row.kind);
    return r;
  }();
  return m;
}

// Decodes one UTF-8 code point; invalid bytes come back as themselves (>= 0x110000 marks them).
uint32_t decode(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(1)) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  ++i;
  return 0x110000u + c;
}

void encode(uint32_t cp, std::string& out) {
  if (cp >= 0x110000u) {
    out += static_cast<char>(cp - 0x110000u);  // a byte that was not UTF-8, as it was
  } else {
    appendUtf8(out, cp);
  }
}

// Case mapping of one decoded element; bytes that are not UTF-8 stay as they are.
uint32_t toLower(uint32_t c) { return c >= 0x110000u ? c : static_cast<uint32_t>(platform::lowerChar(c)); }
uint32_t toUpper(uint32_t c) { return c >= 0x110000u ? c : static_cast<uint32_t>(platform::upperChar(c)); }

template <class F>
std::string mapText(std::string_view s, F f) {
  // Most names are ASCII: map those bytes without decoding.
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
    return out;
  }
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) encode(f(decode(s, i)), out);
  return out;
}

// Windows opens a device, not a folder, under these names (upper-cased).
bool isDeviceName(const std::string& up) {
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

bool isSpaceCp(uint32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string lowerText(std::string_view s) { return mapText(s, toLower); }
std::string upperText(std::string_view s) { return mapText(s, toUpper); }

std::string extOf(std::string_view p) {
  for (size_t i = p.size(); i > 0; --i) {
    char c = p[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return lowerText(p.substr(i));
  }
  return {};
}

std::string kindOf(std::string_view name) {
  auto& m = extKind();
  auto it = m.find(extOf(name));
  return it == m.end() ? "Other" : it->second;
}

bool isStayExt(const std::string& ext) {
  static const std::unordered_set<std::string> s = {"exe", "dll", "sys", "msi", "bat", "cmd", "com", "lnk",
                                                    "ini", "inf", "cfg", "dat", "db",  "tmp", "log", "jar",
                                                    "ps1", "vbs", "reg", "url", "cab", "ocx", "drv", "bin"};
  return s.count(ext) > 0;  // iso is explicitly not held back
}

bool isInstallerExt(const std::string& ext) {
  static const std::unordered_set<std::string> s = {"exe", "msi", "msix", "appx", "apk"};
  return s.count(ext) > 0;
}

bool isPartialExt(const std::string& ext) {
  static const std::unordered_set<std::string> s = {"crdownload", "part", "partial", "tmp", "download", "opdownload"};
  return s.count(ext) > 0;
}

std::string cleanFolderName(std::string_view text) {
  // 1. Bad characters become blanks.
  std::string s;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool bad = u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
               c == '?' || c == '*';
    s += bad ? ' ' : c;
  }
  // 2. Runs of white space fold to one blank, none at the ends.
  std::vector<uint32_t> cps;
  {
    size_t i = 0;
    bool pendingSpace = false;
    while (i < s.size()) {
      uint32_t cp = decode(s, i);
      if (isSpaceCp(cp)) {
        pendingSpace = !cps.empty();
        continue;
      }
      if (pendingSpace) cps.push_back(' ');
      pendingSpace = false;
      cps.push_back(cp);
    }
  }
  // 3. No blanks or dots at either end.
  size_t a = 0, b = cps.size();
  while (a < b && (cps[a] == ' ' || cps[a] == '.')) ++a;
  while (b > a && (cps[b - 1] == ' ' || cps[b - 1] == '.')) --b;
  // 4. At most 60 code points.
  if (b - a > 60) b = a + 60;
  std::string out;
  for (size_t k = a; k < b; ++k) encode(cps[k], out);
  // 5. Reserved device names get a trailing "_".
  std::string up = upperText(out);
  if (isDeviceName(up)) return out + "_";
  return out;
}

std::string pathKey(std::string_view path) {
  if constexpr (platform::kNamesIgnoreCase) return lowerText(path);
  return std::string(path);
}

bool samePath(std::string_view a, std::string_view b) {
  if constexpr (platform::kNamesIgnoreCase) return lowerText(a) == lowerText(b);
  return a == b;
}

std::string Taken::key(const std::string& path) const { return ignoreCase_ ? lowerText(path) : path; }

std::string uniquePath(const std::string& path, const Taken* taken) {
  auto isTaken = [&](const std::string& p) {
    if (taken && taken->has(p)) return true;
    return platform::lstatPath(p).exists;
  };
  if (!isTaken(path)) return path;
  // Split at the extension of the last element, keeping the dot.
  size_t dot = std::string::npos;
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      dot = i - 1;
      break;
    }
  }
  std::string base = dot == std::string::npos ? path : path.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  for (int n = 2; n < 10000; ++n) {
    std::string cand = base + " (" + std::to_string(n) + ")" + ext;
    if (!isTaken(cand)) return cand;
  }
  return path;
}

bool isUnder(const std::string& path, const std::string& root) {
  std::string p = cleanPath(path), r = cleanPath(root);
  // Volume names ("C:") ignore case on every system that has them.
  if (lowerText(platform::volumeName(p)) != lowerText(platform::volumeName(r))) return false;
  if (isAbs(p) != isAbs(r)) return false;
  std::string lp = pathKey(p), lr = pathKey(r);
  if (lp == lr) return false;
  // Inside "." is every relative path that does not climb out of it first.
  if (lr == ".") {
    const bool climbs = lp.size() > 2 && lp[0] == '.' && lp[1] == '.' && platform::isSep(lp[2]);
    return !isAbs(lp) && lp != ".." && !climbs;
  }
  std::string prefix = lr;
  if (!platform::isSep(prefix.back())) prefix += platform::kSep;
  return lp.rfind(prefix, 0) == 0;
}

}  // namespace halvo
