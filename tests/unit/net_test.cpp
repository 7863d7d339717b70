/*
 * Checks two platform functions. One parses the socket tables of /proc into the listeners that can
 * be reached at 127.0.0.1. The other asks whether a listening port belongs to this process. The
 * parser tests feed it text tables and run only on Linux. The ownership test opens a real socket
 * and runs on every platform.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#ifdef __linux__
#include "platform/linux/linux_util.h"
#endif
#include "platform/platform.h"
#include "test_util.h"

namespace halvo::platform {
namespace {

// The socket tables of /proc are Linux's; Windows asks the system for the
// owner of each listener instead.
#ifdef __linux__
std::string show(const std::vector<LoopbackListener>& v) {
  std::string s;
  // Each listener prints as "port/uid;", so a single string comparison checks which rows survived,
  // their order, and both fields.
  for (const auto& l : v) s += std::to_string(l.port) + "/" + std::to_string(l.uid) + ";";
  return s;
}

TEST(LoopbackListeners, OnlyListeningSocketsThatReach127001) {
  // 127.0.0.1:51888 and 0.0.0.0:22 listen; 10.0.0.1:99 listens elsewhere;
  // one connection is established; the rest does not parse.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:CAB0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
      "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1 0 100 0 0 10 0\n"
      "   2: 0100000A:0063 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 3 1 0 100 0 0 10 0\n"
      "   3: 0100007F:CAB0 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1001        0 4 1 0 100 0 0 10 0\n"
      "   4: 0100007F:CAB0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  x\n"
      "   5: 0100007F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  7\n"
      "   6: 0100007G:CAB0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  7\n"
      "   7: 0100007F:CAB0 00000000:0000 0A\n"
      "garbage\n\n";
  // Only rows 0 and 1 survive. Row 2 listens on another address and row 3 is not listening. Rows 4
  // to 7 fail to parse in turn: a non-numeric uid, a missing port, a non-hex digit, and a line cut
  // short.
  EXPECT_EQ(show(parseLoopbackListeners(v4, false)), "51888/1000;22/0;");
  // [::]:8080 (dual-stack), ::ffff:127.0.0.1:8081, ::1:8082 (not reachable at 127.0.0.1).
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000   500        0 1\n"
      "   1: 0000000000000000FFFF00000100007F:1F91 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000   501        0 2\n"
      "   2: 00000000000000000000000001000000:1F92 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000   502        0 3\n";
  EXPECT_EQ(show(parseLoopbackListeners(v6, true)), "8080/500;8081/501;");
  // Each table's lines are read only in their own address width.
  EXPECT_EQ(show(parseLoopbackListeners(v6, false)), "");
  EXPECT_EQ(show(parseLoopbackListeners(v4, true)), "");
}

TEST(LoopbackListeners, SurviveGarbage) {
  std::string s = "0: 0100007F:CAB0 00000000:0000 0A 0:0 0:0 0 1000\n";
  // Every prefix of one valid line is parsed, down to the empty string, and the result is thrown
  // away. Only the absence of a crash or an out-of-range read is tested.
  for (size_t cut = 0; cut <= s.size(); ++cut) (void)parseLoopbackListeners(std::string_view(s).substr(0, cut), false);
  std::string bytes;
  // A fixed 4096-byte pattern of non-text bytes, which must give no listeners in either width.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131) % 256);
  EXPECT_TRUE(parseLoopbackListeners(bytes, false).empty());
  EXPECT_TRUE(parseLoopbackListeners(bytes, true).empty());
}
#endif  // __linux__

TEST(LoopbackListeners, OurOwnListenerIsOursUntilItCloses) {
#ifdef _WIN32
  if (test::underWine()) GTEST_SKIP() << "Wine's TCP table names no owning process (it gives 0)";
#endif
  boost::asio::io_context ioc;
  // Port 0 lets the system choose a free port, and local_endpoint() reads back the one it chose.
  boost::asio::ip::tcp::acceptor acc(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const int port = acc.local_endpoint().port();
  EXPECT_TRUE(listenerIsOurs(port));
  acc.close();
  // Once the acceptor is closed, the port no longer shows up as ours.
  EXPECT_FALSE(listenerIsOurs(port));
}

}  // namespace
}  // namespace halvo::platform
