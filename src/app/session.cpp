#include "app/session.h"

#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "util/random.h"

namespace halvo {

Session& session() {
  static Session s;
  return s;
}

bool readTestMode(const char* value) { return value != nullptr && std::string(value) == "1"; }

std::string makeToken() {
  unsigned char b[16];
  randomBytes(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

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
std::mutex contactMu;
int64_t lastContact = platform::nowMillis();

std::mutex logMu;
platform::File logFile;
}  // namespace

void touch() {
  int64_t now = platform::nowMillis();
  std::lock_guard<std::mutex> lk(contactMu);
  lastContact = now;
}

int64_t lastContactMillis() {
  std::lock_guard<std::mutex> lk(contactMu);
  return lastContact;
}

bool openLog(const std::string& path) {
  auto f = platform::File::openAppend(path, 0644);
  if (!f.ok()) return false;
  std::lock_guard<std::mutex> lk(logMu);
  logFile = std::move(f.value);
  return true;
}

void logLine(const std::string& message) {
  std::string line = logStamp(platform::nowMillis()) + " " + message + "\n";
  std::lock_guard<std::mutex> lk(logMu);
  if (logFile.isOpen()) {
    (void)logFile.writeAll(line.data(), line.size());
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

namespace {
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
