/*
 * Maps file extensions to kinds and answers set membership for the stay, installer and partial
 * lists. The kind rows are turned into a hash map from extension to kind on first use, and C++
 * builds function-local statics exactly once, even across threads. Lookups go through extOf, so
 * callers may pass a whole path or a mixed-case name.
 */
#include "files/kinds.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/text_case.h"

namespace halvo {

namespace {

struct KindRow {
  const char* kind;
  std::vector<const char*> exts;
};

const std::vector<KindRow>& kindExts() {
  static const std::vector<KindRow> t = {
      {"Pictures",
       {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "tif", "tiff", "raw", "cr2", "nef", "arw", "dng",
        "svg", "ico", "psd", "jfif"}},
      {"Videos",
       {"mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "m4v", "3gp", "mpg", "mpeg", "ts", "mts", "m2ts", "vob"}},
      {"Music", {"mp3", "m4a", "wav", "flac", "aac", "ogg", "oga", "opus", "wma", "aiff", "aif", "amr", "mid", "midi"}},
      {"Documents", {"pdf", "doc",   "docx",    "xls", "xlsx", "csv", "ppt",  "pptx", "txt", "rtf", "odt", "ods",
                     "odp", "pages", "numbers", "key", "epub", "md",  "html", "htm",  "xps", "one", "pub", "vcf"}},
  };
  return t;
}

const std::unordered_map<std::string, std::string>& extKind() {
  static const std::unordered_map<std::string, std::string> m = [] {
    std::unordered_map<std::string, std::string> r;
    // emplace keeps the first row's kind should an extension ever repeat.
    for (const auto& row : kindExts())
      for (const char* e : row.exts) r.emplace(e, row.kind);
    return r;
  }();
  return m;
}

}  // namespace

// Scans back from the end: a slash or backslash met before any dot means the last element has no
// extension, so "a.b/c" gives "". In "x.tar.GZ" the last dot wins, giving "gz"; "name." gives ""
// and ".bashrc" gives "bashrc".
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
  // An empty or unlisted extension falls to Other.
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

}  // namespace halvo
