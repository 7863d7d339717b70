/*
 * Reads and writes the text of trash info files. parseTrashInfo splits the text into lines and
 * drops a trailing carriage return, surrounding blanks and comment lines. It only looks at
 * key-value lines under a "[Trash Info]" header, and only the first Path and the first
 * DeletionDate count. Path goes through percentDecode, and DeletionDate becomes a sortable number
 * through parseDeletionDate. formatTrashInfo writes the reverse: the header, then Path escaped by
 * percentEncodePath, then the stamp.
 */
#include "platform/trashinfo.h"

#include <cstdio>

#include "util/codec.h"

namespace halvo::platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads `n` digits at `pos`; -1 when one is not a digit.
int digitsAt(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isDigit(s[pos + i])) return -1;
    v = v * 10 + (s[pos + i] - '0');
  }
  return v;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // Any byte outside this set, including each byte of a multi-byte UTF-8 character, becomes an
    // escape; a space becomes %20.
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      appendPercentByte(out, c);
    }
  }
  return out;
}

bool percentDecode(std::string_view in, std::string& out) { return percentDecodeStrict(in, out); }

int64_t parseDeletionDate(std::string_view s) {
  // YYYY-MM-DDThh:mm:ss
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return 0;
  int y = digitsAt(s, 0, 4), mo = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
  int h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), se = digitsAt(s, 17, 2);
  // A second of 60 admits a leap second; the day is not checked against the month.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60) {
    return 0;
  }
  // Each field takes two decimal places below the year, so the number reads like the stamp without
  // its separators and sorts in time order.
  return ((((static_cast<int64_t>(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + se;
}

TrashInfo parseTrashInfo(std::string_view text) {
  TrashInfo info;
  bool inGroup = false, havePath = false, haveDate = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line with no newline this moves past the end, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header closes the group; a later "[Trash Info]" opens it again.
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimBlanks(line.substr(0, eq));
    std::string_view value = trimBlanks(line.substr(eq + 1));
    if (key == "Path" && !havePath) {
      // Set even when decoding fails or gives an empty path, so a later Path cannot replace a
      // broken first one and ok stays false.
      havePath = true;
      std::string decoded;
      if (percentDecode(value, decoded) && !decoded.empty()) {
        info.ok = true;
        info.path = std::move(decoded);
      }
    } else if (key == "DeletionDate" && !haveDate) {
      haveDate = true;
      info.deletedAt = parseDeletionDate(value);
    }
  }
  return info;
}

std::string formatTrashInfo(std::string_view path, int year, int month, int day, int hour, int minute, int second) {
  char date[64];
  // Every field is zero-padded, matching the fixed offsets parseDeletionDate reads.
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  std::string out = "[Trash Info]\nPath=";
  out += percentEncodePath(path);
  out += "\nDeletionDate=";
  out += date;
  out += '\n';
  return out;
}

}  // namespace halvo::platform
