// The session token, "session.txt" and the time stamps of the log and the
// journals. Pure functions; the token itself lives in the App's config.
#pragma once

#include <cstdint>
#include <string>

#include "util/err.h"

namespace halvo {

// 32 lowercase hex digits from the secure random source.
std::string makeToken();
// The fixed token of test mode.
inline constexpr const char* kTestToken = "test";
// Constant-time comparison of a presented token with the session's.
bool tokenMatches(const std::string& presented, const std::string& token);

// Writes the token alone to the file, readable by the owner only.
Err writeSessionFile(const std::string& path, const std::string& token);

// "2024/03/05 14:07:09" for the log.
std::string logStamp(int64_t unixMillis);
// "2024-03-05 14:07:09" for journals and lists.
std::string localStamp(int64_t unixMillis);

}  // namespace halvo
