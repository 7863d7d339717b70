#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/connections.h"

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
  tcp::socket serverEnd() {
    clients_.emplace_back(ioc_);
    clients_.back().connect(acc_.local_endpoint());
    return acc_.accept();
  }
  // True when the peer shut the connection down: a read ends at once.
  bool clientSeesEnd(size_t i) {
    char c;
    boost::system::error_code ec;
    clients_[i].non_blocking(false);
    clients_[i].read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof;
  }

 private:
  boost::asio::io_context ioc_;
  tcp::acceptor acc_;
  std::deque<tcp::socket> clients_;
};

struct Table {
  Log log;
  Connections c{log, 3, 300ms, 100ms};
};

// The owner of a connection: gives up its slot once the table cuts it.
std::jthread ownerOf(Connections& table, Connections::Handle h) {
  return std::jthread([&table, h](std::stop_token st) {
    while (!st.stop_requested() && !table.wasCut(*h)) std::this_thread::sleep_for(1ms);
    table.remove(*h);
  });
}

TEST(Connections, AFullTableCutsARefusedOneFirstThenTheLongestIdle) {
  Pairs p;
  Table t;
  auto idleOld = t.c.add(p.serverEnd());
  std::this_thread::sleep_for(5ms);
  auto busy = t.c.add(p.serverEnd());
  auto refused = t.c.add(p.serverEnd());
  t.c.enter(*busy, Phase::Trusted);
  t.c.enter(*refused, Phase::Refused);
  std::vector<std::jthread> owners;
  for (auto& h : {idleOld, busy, refused}) owners.push_back(ownerOf(t.c, h));

  auto fourth = t.c.add(p.serverEnd());
  ASSERT_NE(fourth, nullptr);
  EXPECT_TRUE(t.c.wasCut(*refused));
  EXPECT_TRUE(p.clientSeesEnd(2));
  EXPECT_FALSE(t.c.wasCut(*idleOld));

  auto fifth = t.c.add(p.serverEnd());
  ASSERT_NE(fifth, nullptr);
  EXPECT_TRUE(t.c.wasCut(*idleOld));
  EXPECT_TRUE(p.clientSeesEnd(0));
  EXPECT_FALSE(t.c.wasCut(*busy));
  EXPECT_EQ(t.c.count(), 3u);
  t.c.remove(*fourth);
  t.c.remove(*fifth);
}

TEST(Connections, NoRoomWhenEveryConnectionIsAtWork) {
  Pairs p;
  Table t;
  std::vector<Connections::Handle> hs;
  for (int i = 0; i < 3; ++i) {
    hs.push_back(t.c.add(p.serverEnd()));
    t.c.enter(*hs.back(), Phase::Trusted);
  }
  EXPECT_EQ(t.c.add(p.serverEnd()), nullptr);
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
