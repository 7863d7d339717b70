#include "organize/singer.h"

#include <regex>

#include "files/kinds.h"
#include "files/safe_names.h"
#include "organize/id3.h"
#include "util/paths.h"

namespace halvo {

namespace {

// Optional track number, then the singer (as short as possible), a dash
// (hyphen, en dash or em dash) with blanks around it, and a title. A blank is
// [ \t\n\f\r] and the title runs to the end without crossing a line feed.
const std::regex& singerTitleRe() {
  static const std::regex re(
      "^[ \\t\\n\\f\\r]*(?:[0-9]{1,3}[ \\t\\n\\f\\r]*[-._)][ \\t\\n\\f\\r]*)?([^\\n]+?)[ \\t\\n\\f\\r]+"
      "(?:-|\xE2\x80\x93|\xE2\x80\x94)[ \\t\\n\\f\\r]+[^\\n]+$");
  return re;
}

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The name without the extension that extOf finds (from the last dot).
std::string stemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string singerFromName(const std::string& stem) {
  std::smatch m;
  if (!std::regex_match(stem, m, singerTitleRe())) return {};
  std::string singer = cleanFolderName(m[1].str());
  if (singer.empty() || allDigits(singer)) return {};
  return singer;
}

std::string singerOf(const std::string& path) {
  if (std::string artist = cleanFolderName(id3Artist(path)); !artist.empty()) return artist;
  if (std::string s = singerFromName(stemOf(baseOf(path))); !s.empty()) return s;
  return kUnknownSinger;
}

}  // namespace halvo
