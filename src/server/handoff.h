// The hand-off from a later start to the instance already serving: the files
// that say where it serves, and the check that whoever listens there is that
// instance before the browser is sent there with the token.
//
// "session.txt" holds the token alone; "session-port.txt" holds the port
// beside it (the instance may have had to take another port than 51888).
// Both are owner-only.
//
// The check never sends the token. The later start asks with a fresh nonce
// and an HMAC of it keyed with the token; the instance answers with another
// HMAC of the nonce. A listener that is not ours learns a random nonce and a
// value it cannot turn back into the token, and cannot answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/api.h"
#include "util/err.h"

namespace halvo {

// The route a later start asks; its guard is Access::HandoffProof.
inline constexpr const char* kHandoffPath = "/api/handoff";

struct StoredSession {
  std::string token;
  int port = 0;
};

// The token and port the last serving instance left in the data folder.
// nullopt without a readable "session.txt"; a missing or unreadable
// "session-port.txt" gives `defaultPort` (an instance of an older Halvo).
std::optional<StoredSession> readStoredSession(const std::string& dataDir, int defaultPort);
// Writes the port file anew, owner-only.
Err writePortFile(const std::string& dataDir, int port);

// What the proofs are keyed with: the session token; in test mode, where
// every instance has the same token, the data folder as well, so that a
// start never takes the instance of another data folder for its own.
std::string handoffKey(const std::string& token, const std::string& dataDir, bool testMode);

enum class ProofRole { Ask, Answer };
// 64 hex digits: HMAC-SHA-256 keyed with the key over the role and nonce.
std::string handoffProof(const std::string& key, ProofRole role, std::string_view nonce);
// A nonce as askers make them: 32 to 64 hex digits.
bool validNonce(std::string_view nonce);

// The hand-off route: the instance's answer for the nonce in the query
// parameter `n`, as {"proof": "..."}.
Reply hHandoff(App& app, const Request& req);

// True when the listener on 127.0.0.1:port belongs to this user and proves
// that it holds the key (handoffKey); gives up after timeoutMs.
bool instanceAnswers(int port, const std::string& key, int timeoutMs);

}  // namespace halvo
