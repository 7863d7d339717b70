// Values start-up leaves for the rest of the process, the log, and the
// last-contact time.
//
// The data folder, token and test-mode flag are set once before the server
// or any background task starts and only read afterwards: no lock. The
// last-contact time has its own lock, held only for one read or write.
#pragma once

#include <cstdint>
#include <string>

#include "util/err.h"

namespace halvo {

struct Session {
  std::string dataDir;
  std::string token;
  bool testMode = false;
  int port = 0;
};

// The process's session (filled by start-up).
Session& session();

// Test mode: HALVO_TEST is exactly "1".
bool readTestMode(const char* value);
// 32 lowercase hex digits from the secure random source.
std::string makeToken();
// The fixed token of test mode.
inline constexpr const char* kTestToken = "test";
// Constant-time comparison of a presented token with the session's.
bool tokenMatches(const std::string& presented, const std::string& token);

// Writes the token alone to the file, readable by the owner only.
Err writeSessionFile(const std::string& path, const std::string& token);

// Last contact with the page.
void touch();
int64_t lastContactMillis();

// Appends one line to the log (or standard error when the log cannot be opened).
void logLine(const std::string& message);
// Opens the log in the data folder; false when it could not be opened.
bool openLog(const std::string& path);

// "2024/03/05 14:07:09" for the log.
std::string logStamp(int64_t unixMillis);
// "2024-03-05 14:07:09" for journals and lists.
std::string localStamp(int64_t unixMillis);

}  // namespace halvo
