/*
 * Keeps the list of open connections, up to a fixed maximum. When the list is full, add cuts a
 * refused or idle connection and waits briefly for a slot. A cut only shuts the socket down, and
 * the slot frees only when remove erases the entry. enter sets each phase's deadline, and
 * reapForever cuts any untrusted connection past it every 250 ms.
 */
#include "app/connections.h"

#include <algorithm>
#include <thread>

namespace halvo {

namespace {
using Clock = std::chrono::steady_clock;
// How long a new connection may wait for a cut one to give up its slot.
constexpr std::chrono::milliseconds kSlotWait{200};
}  // namespace

Connections::Connections(Log& log, size_t max, std::chrono::milliseconds headerTimeout,
                         std::chrono::milliseconds linger)
    : log_(log), max_(max), headerTimeout_(headerTimeout), linger_(linger) {}

void Connections::cutLocked(Connection& c) {
  // Cutting twice is a no-op. Shutdown rather than close leaves the socket object in place for its
  // holder, and shutdown errors are ignored.
  if (c.cut) return;
  c.cut = true;
  boost::system::error_code ignored;
  c.socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

Connections::Handle Connections::add(boost::asio::ip::tcp::socket s) {
  std::unique_lock lk(mu_);
  if (live_.size() >= max_) {
    // Make room: refused connections first, then the one idle the longest.
    // Both are unproven callers; a connection at work for the page never is.
    Connection* victim = nullptr;
    auto rank = [](const Connection& c) { return c.phase == Phase::Refused ? 0 : 1; };
    for (const auto& h : live_) {
      Connection& c = *h;
      if (c.cut || (c.phase != Phase::Refused && c.phase != Phase::AwaitingRequest)) continue;
      // The lowest rank wins, then the oldest since. A refused connection is picked over an older
      // one awaiting its request.
      if (!victim || rank(c) < rank(*victim) || (rank(c) == rank(*victim) && c.since < victim->since)) victim = &c;
    }
    if (victim) cutLocked(*victim);
    // The wait releases mu_ until remove notifies. The victim's cut alone does not shrink live_,
    // so without the wait the new socket would be closed at once.
    freed_.wait_for(lk, kSlotWait, [&] { return live_.size() < max_; });
    if (live_.size() >= max_) {
      auto now = Clock::now();
      if (now - lastFullLog_ > std::chrono::minutes(1)) {
        lastFullLog_ = now;
        // The full-log line is written at most once a minute, and outside mu_.
        lk.unlock();
        log_.line("http: " + std::to_string(max_) + " connections open, closing new ones");
      }
      boost::system::error_code ignored;
      s.close(ignored);
      return nullptr;
    }
  }
  auto h = std::make_shared<Connection>(std::move(s));
  h->since = Clock::now();
  // A new connection is held to the header timeout from the moment it is added.
  h->deadline = h->since + headerTimeout_;
  live_.push_back(h);
  return h;
}

void Connections::enter(Connection& c, Phase p) {
  std::lock_guard lk(mu_);
  auto now = Clock::now();
  c.phase = p;
  c.since = now;
  if (p == Phase::AwaitingRequest) c.deadline = now + headerTimeout_;
  if (p == Phase::Refused) c.deadline = now + linger_;
}

bool Connections::wasCut(const Connection& c) const {
  std::lock_guard lk(mu_);
  return c.cut;
}

void Connections::remove(Connection& c) {
  {
    std::lock_guard lk(mu_);
    // The open flag makes a second remove do nothing, including no extra notify.
    if (!c.open) return;
    c.open = false;
    std::erase_if(live_, [&](const Handle& h) { return h.get() == &c; });
  }
  freed_.notify_all();
}

size_t Connections::count() const {
  std::lock_guard lk(mu_);
  return live_.size();
}

size_t Connections::reap(Clock::time_point now) {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& h : live_) {
    // Trusted connections are never reaped, and each connection is cut at most once.
    if (h->phase == Phase::Trusted || h->cut || now < h->deadline) continue;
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
