/*
 * Makes and checks the session token, writes it to the session file and formats local time stamps
 * for the log and journals. makeToken hex-encodes 16 random bytes into 32 characters.
 */
#include "app/session.h"

#include <cstdio>

#include "platform/platform.h"
#include "util/codec.h"
#include "util/random.h"

namespace halvo {

std::string makeToken() {
  unsigned char b[16];
  randomBytes(b, sizeof b);
  return toHexLower(b, sizeof b);
}

// Only a length difference returns early. Equal-length tokens are compared over every byte, OR-ing
// each XOR, so the time does not depend on where they first differ.
bool tokenMatches(const std::string& presented, const std::string& token) {
  if (presented.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(presented[i] ^ token[i]);
  return diff == 0;
}

Err writeSessionFile(const std::string& path, const std::string& token) {
  // Made anew so an older file's looser permissions never carry over.
  (void)platform::removeFile(path);
  return platform::writeNewFile(path, token, 0600);
}

namespace {
// The 19 characters of the stamp fit buf with room to spare.
std::string stamp(int64_t ms, char dateSep) {
  auto t = platform::localTime(ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d:%02d", t.year, dateSep, t.month, dateSep, t.day, t.hour,
                t.minute, t.second);
  return buf;
}
}  // namespace

std::string logStamp(int64_t unixMillis) { return stamp(unixMillis, '/'); }
std::string localStamp(int64_t unixMillis) { return stamp(unixMillis, '-'); }

}  // namespace halvo
