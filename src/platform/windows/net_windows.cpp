// Network lookups on Windows: who owns a loopback listener. The TCP tables
// name the process that owns each socket; that process's user is compared
// with ours.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace halvo::platform {

namespace {

// The listening sockets' owners, from the IPv4 (v6 false) or IPv6 table.
template <class Table>
bool readTable(ULONG family, std::vector<unsigned char>& buf) {
  DWORD size = 0;
  for (int tries = 0; tries < 4; ++tries) {
    DWORD rc =
        GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return buf.size() >= sizeof(Table);
    if (rc != ERROR_INSUFFICIENT_BUFFER) return false;
    buf.resize(size + 4096);  // the table may grow between the two calls
    size = static_cast<DWORD>(buf.size());
  }
  return false;
}

// True when the process runs as the user whose SID is given; false when it
// does not or cannot be told (another user's process refuses to be opened).
bool processOfUser(DWORD pid, const std::vector<unsigned char>& sid) {
  HandleGuard proc(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!proc.ok()) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(proc.h, TOKEN_QUERY, &token)) return false;
  HandleGuard g(token);
  std::vector<unsigned char> other = tokenUserSid(token);
  return !other.empty() && other == sid;
}

bool loopbackV4(DWORD addr) {
  const auto* b = reinterpret_cast<const unsigned char*>(&addr);  // network order
  return addr == 0 || (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1);
}

bool loopbackV6(const UCHAR* a) {
  static const UCHAR kAny[16] = {};
  // [::] may be dual-stack; only it can take a connection to 127.0.0.1.
  return std::equal(a, a + 16, kAny);
}

uint16_t portOf(DWORD netPort) { return ntohs(static_cast<u_short>(netPort & 0xFFFF)); }

}  // namespace

bool listenerIsOurs(int port) {
  std::vector<unsigned char> me = currentUserSid();
  if (me.empty()) return false;
  std::vector<DWORD> owners;
  std::vector<unsigned char> buf;
  if (!readTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, buf)) return false;
  const auto* t4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
  for (DWORD i = 0; i < t4->dwNumEntries; ++i) {
    const auto& r = t4->table[i];
    if (portOf(r.dwLocalPort) == port && loopbackV4(r.dwLocalAddr)) owners.push_back(r.dwOwningPid);
  }
  std::vector<unsigned char> buf6;
  if (readTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, buf6)) {
    const auto* t6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buf6.data());
    for (DWORD i = 0; i < t6->dwNumEntries; ++i) {
      const auto& r = t6->table[i];
      if (portOf(r.dwLocalPort) == port && loopbackV6(r.ucLocalAddr)) owners.push_back(r.dwOwningPid);
    }
  }
  if (owners.empty()) return false;
  for (DWORD pid : owners)
    if (!processOfUser(pid, me)) return false;
  return true;
}

bool exclusiveListenAddress(std::intptr_t socket) {
  const BOOL on = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

bool acceptOnlyWithData(std::intptr_t, int) {
  // Windows has no deferred accept for a listening socket.
  return false;
}

}  // namespace halvo::platform
