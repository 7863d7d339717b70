#include "files/safe_names.h"

#include <cstdint>
#include <vector>

#include "platform/text_case.h"
#include "util/codec.h"

namespace halvo {

namespace {

// Windows opens a device, not a folder, under these names (upper-cased).
bool isDeviceName(const std::string& up) {
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

}  // namespace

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
      uint32_t cp = nextTextElement(s, i);
      if (isUnicodeSpace(cp)) {  // a byte that is not UTF-8 (0x110000 up) is none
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
  for (size_t k = a; k < b; ++k) appendTextElement(cps[k], out);
  // 5. Reserved device names get a trailing "_".
  std::string up = upperText(out);
  if (isDeviceName(up)) return out + "_";
  return out;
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
    std::string cand = base;
    cand.append(" (").append(std::to_string(n)).append(")").append(ext);
    if (!isTaken(cand)) return cand;
  }
  return path;
}

}  // namespace halvo
