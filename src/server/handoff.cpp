/*
 * Reads and writes the two session files in the data folder and makes the proofs for both sides of
 * the hand-off. handoffProof feeds handoffKey's key and a role-tagged nonce through a local
 * HMAC-SHA-256. hHandoff gives the answering side's proof. instanceAnswers is the asking side: it
 * makes one blocking loopback request through Beast and checks the answer against its own
 * computation of the expected proof.
 */
#include "server/handoff.h"

#include <charconv>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/app.h"
#include "app/session.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Shared by readStoredSession and writePortFile, so both always name the same file.
constexpr const char* kPortFile = "session-port.txt";

// Strips the six C whitespace characters from both ends; an all-whitespace string comes back
// empty.
std::string_view trimSpace(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars takes no sign or spaces, and the end check refuses trailing text: "51889\n" gives
// 51889 after trimming, while "51889x", "0", "70000" and out-of-range digits give nullopt.
std::optional<int> parsePort(std::string_view s) {
  s = trimSpace(s);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 65535) return std::nullopt;
  return v;
}

// A key over 64 bytes is first hashed to 32 bytes; every key is then zero-padded to the 64-byte
// block. The inner hash covers key^0x36 and then the message; the outer hash covers key^0x5c and
// then the inner digest.
Sha256::Digest hmacSha256(std::string_view key, std::string_view message) {
  constexpr size_t kBlock = 64;
  unsigned char k[kBlock] = {};
  if (key.size() > kBlock) {
    Sha256 h;
    h.update(key.data(), key.size());
    auto d = h.finish();
    std::copy(d.begin(), d.end(), k);
  } else {
    std::copy(key.begin(), key.end(), k);
  }
  unsigned char pad[kBlock];
  Sha256 inner, outer;
  for (size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x36;
  inner.update(pad, kBlock);
  inner.update(message.data(), message.size());
  auto in = inner.finish();
  for (size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x5c;
  outer.update(pad, kBlock);
  outer.update(in.data(), in.size());
  return outer.finish();
}

}  // namespace

// Trimmed so that a trailing newline in the file does not become part of the token. An unparsable
// port falls back to defaultPort, just like a missing port file.
std::optional<StoredSession> readStoredSession(const std::string& dataDir, int defaultPort) {
  auto token = platform::readFile(joinPath(dataDir, "session.txt"));
  if (!token.ok()) return std::nullopt;
  StoredSession s;
  s.token = std::string(trimSpace(token.value));
  s.port = defaultPort;
  if (auto port = platform::readFile(joinPath(dataDir, kPortFile)); port.ok())
    s.port = parsePort(port.value).value_or(defaultPort);
  return s;
}

// Any failure to remove the old file is ignored; only the result of the write is returned.
Err writePortFile(const std::string& dataDir, int port) {
  const std::string path = joinPath(dataDir, kPortFile);
  (void)platform::removeFile(path);
  return platform::writeNewFile(path, std::to_string(port), 0600);
}

// The two role prefixes give different messages for the same nonce, so an ask proof never equals
// the answer proof.
std::string handoffProof(const std::string& key, ProofRole role, std::string_view nonce) {
  std::string message = role == ProofRole::Ask ? "halvo hand-off ask " : "halvo hand-off answer ";
  message.append(nonce);
  auto d = hmacSha256(key, message);
  return toHexLower(d.data(), d.size());
}

// Length is checked before the characters; hexValue is negative for any non-hex character.
bool validNonce(std::string_view nonce) {
  if (nonce.size() < 32 || nonce.size() > 64) return false;
  for (char c : nonce)
    if (hexValue(c) < 0) return false;
  return true;
}

// The NUL keeps the token and the folder apart in the key; outside test mode the key is the bare
// token.
std::string handoffKey(const std::string& token, const std::string& dataDir, bool testMode) {
  if (!testMode) return token;
  std::string key = token;
  key.push_back('\0');
  key += dataDir;
  return key;
}

// The guard accepts only a valid nonce, so the empty fallback only keeps the lookup defined.
Reply hHandoff(App& app, const Request& req) {
  // The guard has checked the asker's proof over this nonce.
  auto n = req.query.find("n");
  Json j;
  const Config& c = app.config();
  j["proof"] = handoffProof(handoffKey(c.token, app.dataDir(), c.env.testMode), ProofRole::Answer,
                            n == req.query.end() ? "" : n->second);
  return j;
}

// A fresh nonce for each call means that no earlier answer can be replayed.
bool instanceAnswers(int port, const std::string& key, int timeoutMs) {
  if (port < 1 || port > 65535 || key.empty() || !platform::listenerIsOurs(port)) return false;
  const std::string nonce = makeToken();
  http::request<http::string_body> req{http::verb::post, std::string(kHandoffPath) + "?n=" + nonce, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set("X-Halvo-Proof", handoffProof(key, ProofRole::Ask, nonce));
  req.body() = "{}";
  req.keep_alive(false);
  req.prepare_payload();

  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> res;
  // An answer is a short JSON object; a larger body fails the read and leaves ok false.
  res.body_limit(4096);
  bool ok = false;
  // One deadline covers connecting, writing and reading.
  stream.expires_after(std::chrono::milliseconds(timeoutMs));
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  stream.async_connect(ep, [&](beast::error_code ec) {
    // Asked again now that the connection stands: ours may have ended and
    // another user's listener taken the port since the first look.
    if (ec || !platform::listenerIsOurs(port)) return;
    http::async_write(stream, req, [&](beast::error_code ec, size_t) {
      if (ec) return;
      http::async_read(stream, buf, res, [&](beast::error_code ec, size_t) {
        // A guard that rejects the ask proof answers 403, which ends here with ok false.
        if (ec || res.get().result() != http::status::ok) return;
        Body b = readJSON(res.get().body());
        std::string proof = b.str("proof");
        ok = b.err().ok() && tokenMatches(proof, handoffProof(key, ProofRole::Answer, nonce));
      });
    });
  });
  // Blocks until the handler chain ends or the deadline cancels it; every failure leaves ok false.
  ioc.run();
  return ok;
}

}  // namespace halvo
