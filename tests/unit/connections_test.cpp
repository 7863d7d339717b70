#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "server/connections.h"

namespace halvo {
namespace {

using tcp = boost::asio::ip::tcp;
using Phase = Connections::Phase;
using namespace std::chrono_literals;

// Connected socket pairs over loopback: the server end goes to the table,
// the client end stays here to see what the table did.
class Pairs {
 public:
  Pairs() : acc_(ioc_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {}
  // With `sends`, the client has sent a request header before the server end
  // is handed out.
  tcp::socket serverEnd(bool sends = false) {
    clients_.emplace_back(ioc_);
    clients_.back().connect(acc_.local_endpoint());
    tcp::socket s = acc_.accept();
    if (sends) {
      const std::string head = "GET / HTTP/1.1\r\n\r\n";
      boost::asio::write(clients_.back(), boost::asio::buffer(head));
      while (s.available() < head.size()) std::this_thread::sleep_for(1ms);
    }
    return s;
  }
  void send(size_t i, const std::string& text) { boost::asio::write(clients_[i], boost::asio::buffer(text)); }
  // True when the server end is shut down or closed: a read ends at once
  // (with a reset when the server left data unread).
  bool clientSeesEnd(size_t i) {
    char c;
    boost::system::error_code ec;
    clients_[i].non_blocking(false);
    clients_[i].read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  boost::asio::io_context ioc_;
  tcp::acceptor acc_;
  std::deque<tcp::socket> clients_;
};

struct Table {
  Log log;
  Connections c{log, 3, 300ms, 100ms, 50ms};
};

TEST(Connections, AFullTableHandsOverARefusedSlotFirstThenTheLongestIdle) {
  Pairs p;
  Table t;
  auto idleOld = t.c.add(p.serverEnd());
  std::this_thread::sleep_for(5ms);
  auto idleNew = t.c.add(p.serverEnd());
  auto refused = t.c.add(p.serverEnd());
  t.c.enter(*refused, Phase::Refused);

  // A newcomer with a request waiting gets the refused one's slot at once.
  auto second = t.c.add(p.serverEnd(true));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(t.c.wasCut(*refused));
  EXPECT_TRUE(p.clientSeesEnd(2));
  EXPECT_EQ(t.c.count(), 3u);
  t.c.enter(*second, Phase::Trusted);

  // Then the slot of the one idle the longest; the slot is handed over
  // before the cut connection's owner has let go of it.
  auto third = t.c.add(p.serverEnd(true));
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(t.c.wasCut(*idleOld));
  EXPECT_TRUE(p.clientSeesEnd(0));
  EXPECT_FALSE(t.c.wasCut(*idleNew));
  EXPECT_FALSE(t.c.wasCut(*second));
  EXPECT_EQ(t.c.count(), 3u);
  for (auto& h : {idleOld, idleNew, refused, second, third}) t.c.remove(*h);
  EXPECT_EQ(t.c.count(), 0u);
}

TEST(Connections, ANewcomerWithoutItsHeaderOnlyTakesTheSlotOfOneIdleForTheGraceTime) {
  Pairs p;
  Table t;
  std::vector<Connections::Handle> hs;
  for (int i = 0; i < 3; ++i) hs.push_back(t.c.add(p.serverEnd()));
  EXPECT_EQ(t.c.add(p.serverEnd()), nullptr);
  EXPECT_TRUE(p.clientSeesEnd(3)) << "the silent newcomer is closed";
  tcp::socket half = p.serverEnd();
  p.send(4, "GET / HTTP/1.1\r\nHost: x\r\n");
  while (half.available() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(t.c.add(std::move(half)), nullptr) << "half a header counts as nothing";
  for (auto& h : hs) EXPECT_FALSE(t.c.wasCut(*h));
  std::this_thread::sleep_for(60ms);
  auto late = t.c.add(p.serverEnd());
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(t.c.wasCut(*hs[0]));
  for (auto& h : hs) t.c.remove(*h);
  t.c.remove(*late);
}

TEST(Connections, NoRoomWhenEveryConnectionIsAtWork) {
  Pairs p;
  Table t;
  std::vector<Connections::Handle> hs;
  for (int i = 0; i < 3; ++i) {
    hs.push_back(t.c.add(p.serverEnd()));
    t.c.enter(*hs.back(), i == 0 ? Phase::Unproven : Phase::Trusted);
  }
  EXPECT_EQ(t.c.add(p.serverEnd(true)), nullptr);
  EXPECT_TRUE(p.clientSeesEnd(3)) << "the refused socket is closed";
  for (auto& h : hs) EXPECT_FALSE(t.c.wasCut(*h));
  t.c.remove(*hs[0]);
  t.c.remove(*hs[0]);  // twice is harmless
  EXPECT_EQ(t.c.count(), 2u);
  EXPECT_NE(t.c.add(p.serverEnd()), nullptr);
}

TEST(Connections, DeadlinesCutAllButTrustedOnes) {
  Pairs p;
  Table t;
  auto awaiting = t.c.add(p.serverEnd());
  auto unproven = t.c.add(p.serverEnd());
  auto trusted = t.c.add(p.serverEnd());
  t.c.enter(*unproven, Phase::Unproven);
  t.c.enter(*trusted, Phase::Trusted);
  auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(t.c.reap(now), 0u);
  EXPECT_EQ(t.c.reap(now + 1h), 2u);
  EXPECT_TRUE(t.c.wasCut(*awaiting));
  EXPECT_TRUE(t.c.wasCut(*unproven));
  EXPECT_FALSE(t.c.wasCut(*trusted));
  EXPECT_TRUE(p.clientSeesEnd(0));
  EXPECT_TRUE(p.clientSeesEnd(1));
  EXPECT_EQ(t.c.reap(now + 2h), 0u) << "a connection is cut once";
  for (auto& h : {awaiting, unproven, trusted}) t.c.remove(*h);
}

TEST(Connections, UnprovenKeepsTheHeaderDeadlineAndRefusedGetsTheShortOne) {
  Pairs p;
  Table t;
  auto a = t.c.add(p.serverEnd());
  auto b = t.c.add(p.serverEnd());
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(50ms);
  t.c.enter(*a, Phase::Unproven);  // still due 300 ms after it was added
  t.c.enter(*b, Phase::Refused);   // due 100 ms from now
  EXPECT_EQ(t.c.reap(start + 200ms), 1u);
  EXPECT_TRUE(t.c.wasCut(*b));
  EXPECT_EQ(t.c.reap(start + 301ms), 1u);
  EXPECT_TRUE(t.c.wasCut(*a));
  t.c.remove(*a);
  t.c.remove(*b);
}

}  // namespace
}  // namespace halvo
