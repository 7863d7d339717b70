// Network lookups on Linux: who owns a loopback listener.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>

#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace halvo::platform {

namespace {

// Splits on runs of blanks.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

template <class T>
bool parseNumber(std::string_view s, T& v, int base) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  return ec == std::errc() && end == s.data() + s.size();
}

// "0100007F:CA30": the kernel prints each 32-bit word of the address as the
// hex of its value in host byte order, so the word's bytes in memory are the
// address bytes.
bool parseAddress(std::string_view s, bool v6, std::array<unsigned char, 16>& addr, int& port) {
  size_t words = v6 ? 4 : 1;
  if (s.size() != words * 8 + 5 || s[words * 8] != ':') return false;
  addr.fill(0);
  for (size_t w = 0; w < words; ++w) {
    uint32_t v = 0;
    if (!parseNumber(s.substr(w * 8, 8), v, 16)) return false;
    std::memcpy(addr.data() + w * 4, &v, 4);
  }
  return parseNumber(s.substr(words * 8 + 1), port, 16);
}

bool reachesLoopback(const std::array<unsigned char, 16>& a, bool v6) {
  static constexpr unsigned char kLoop[4] = {127, 0, 0, 1};
  auto zeros = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (a[i] != 0) return false;
    return true;
  };
  if (!v6) return zeros(0, 4) || std::memcmp(a.data(), kLoop, 4) == 0;
  if (zeros(0, 16)) return true;  // [::], dual-stack unless v6-only
  // ::ffff:127.0.0.1 and ::ffff:0.0.0.0
  bool mapped = zeros(0, 10) && a[10] == 0xff && a[11] == 0xff;
  return mapped && (std::memcmp(a.data() + 12, kLoop, 4) == 0 || zeros(12, 16));
}

}  // namespace

std::vector<LoopbackListener> parseLoopbackListeners(std::string_view text, bool v6) {
  constexpr std::string_view kListen = "0A";
  std::vector<LoopbackListener> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    auto f = fields(text.substr(i, j - i));
    i = j + 1;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    if (f.size() < 8 || f[3] != kListen) continue;
    std::array<unsigned char, 16> addr{};
    LoopbackListener l;
    if (!parseAddress(f[1], v6, addr, l.port) || !reachesLoopback(addr, v6)) continue;
    if (!parseNumber(f[7], l.uid, 10)) continue;
    out.push_back(l);
  }
  return out;
}

bool listenerIsOurs(int port) {
  const uint32_t me = ::geteuid();
  bool found = false;
  for (bool v6 : {false, true}) {
    auto text = readFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!text.ok()) {
      if (!v6) return false;  // without the IPv4 table nothing can be told
      continue;               // a kernel without IPv6
    }
    for (const auto& l : parseLoopbackListeners(text.value, v6)) {
      if (l.port != port) continue;
      if (l.uid != me) return false;
      found = true;
    }
  }
  return found;
}

bool exclusiveListenAddress(std::intptr_t socket) {
  const int on = 1;
  return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool acceptOnlyWithData(std::intptr_t listener, int seconds) {
  return ::setsockopt(static_cast<int>(listener), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
}

}  // namespace halvo::platform
