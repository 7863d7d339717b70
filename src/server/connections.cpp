#include "server/connections.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace halvo {

namespace {
using Clock = std::chrono::steady_clock;
// How long a new connection may wait for cut ones to end when too many have
// not yet.
constexpr std::chrono::milliseconds kSlotWait{200};

// True when a whole request header has already arrived: what a real client
// sends at once, and a silent or dribbling one has not.
bool headerWaiting(boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  if (s.available(ec) == 0 || ec) return false;
  char buf[8192];
  size_t n = s.receive(boost::asio::buffer(buf), boost::asio::socket_base::message_peek, ec);
  return !ec && std::string_view(buf, n).find("\r\n\r\n") != std::string_view::npos;
}

}  // namespace

Connections::Connections(Log& log, size_t max, std::chrono::milliseconds headerTimeout,
                         std::chrono::milliseconds linger, std::chrono::milliseconds idleGrace)
    : log_(log), max_(max), headerTimeout_(headerTimeout), linger_(linger), idleGrace_(idleGrace) {}

void Connections::cutLocked(Connection& c) {
  if (c.cut_) return;
  c.cut_ = true;
  boost::system::error_code ignored;
  c.socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

Connections::Handle Connections::add(boost::asio::ip::tcp::socket s) {
  boost::system::error_code ec;
  const bool ready = headerWaiting(s);
  const auto now = Clock::now();
  Handle h;
  bool full = false;     // no slot could be had
  bool logFull = false;  // say so in the log (once a minute)
  {
    Lock lk(mu_);
    if (live_.size() >= max_) full = !freeSlotLocked(lk, ready, now, logFull);
    if (!full) {
      h = std::make_shared<Connection>(std::move(s));
      h->since_ = now;
      h->deadline_ = now + headerTimeout_;
      live_.push_back(h);
    }
  }
  if (logFull) log_.line("http: " + std::to_string(max_) + " connections open, closing new ones");
  // Moved from only when a slot was free.
  if (full) s.close(ec);  // NOLINT(bugprone-use-after-move)
  return h;
}

bool Connections::freeSlotLocked(Lock& lk, bool ready, Clock::time_point now, bool& logFull) {
  // Refused connections first, then the one idle the longest: both are
  // unproven callers; a connection at work for the page is never taken.
  auto rank = [](const Connection& c) { return c.phase_ == Phase::Refused ? 0 : 1; };
  Handle victim;
  for (const auto& h : live_) {
    const Connection& c = *h;
    if (c.phase_ != Phase::Refused && c.phase_ != Phase::AwaitingRequest) continue;
    if (!ready && c.phase_ == Phase::AwaitingRequest && now - c.since_ < idleGrace_) continue;
    if (!victim || rank(c) < rank(*victim) || (rank(c) == rank(*victim) && c.since_ < victim->since_)) victim = h;
  }
  if (!victim) {
    if (now - lastFullLog_ > std::chrono::minutes(1)) {
      lastFullLog_ = now;
      logFull = true;
    }
    return false;
  }
  cutLocked(*victim);
  victim->holdsSlot_ = false;
  ++dying_;
  std::erase(live_, victim);
  // Cut threads end at once; should they pile up, the newcomer waits, and
  // is turned away if they still have not, so threads stay bounded.
  auto ul = lk.adopt();
  const bool freed = ended_.wait_for(ul, kSlotWait, [&]() REQUIRES(mu_) { return dying_ < max_; });
  ul.release();  // `lk` still owns the lock
  return freed;
}

void Connections::enter(Connection& c, Phase p) {
  Lock lk(mu_);
  auto now = Clock::now();
  c.phase_ = p;
  c.since_ = now;
  if (p == Phase::AwaitingRequest) c.deadline_ = now + headerTimeout_;
  if (p == Phase::Refused) c.deadline_ = now + linger_;
}

bool Connections::wasCut(const Connection& c) const {
  Lock lk(mu_);
  return c.cut_;
}

void Connections::remove(Connection& c) {
  {
    Lock lk(mu_);
    if (c.done_) return;
    c.done_ = true;
    if (c.holdsSlot_) {
      std::erase_if(live_, [&](const Handle& h) { return h.get() == &c; });
    } else {
      --dying_;
    }
  }
  ended_.notify_all();
}

size_t Connections::count() const {
  Lock lk(mu_);
  return live_.size();
}

size_t Connections::reap(Clock::time_point now) {
  Lock lk(mu_);
  size_t n = 0;
  for (const auto& h : live_) {
    if (h->phase_ == Phase::Trusted || h->cut_ || now < h->deadline_) continue;
    cutLocked(*h);
    ++n;
  }
  return n;
}

void Connections::reapForever() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    reap(Clock::now());
  }
}

}  // namespace halvo
