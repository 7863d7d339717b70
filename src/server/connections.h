// The server's live connections: how many there may be at once and how long
// a connection may hold its slot without proving who it is.
//
// Any local process can connect, so what a connection costs before its
// request has passed the guard is bounded: a slot (one thread) among
// kMaxConnections, and a deadline of kHeaderTimeout to send a request header.
// A request that passed its guard has no deadline: the page's calls may take
// as long as their work does.
//
// Each connection's socket is owned by the thread that serves it. The table
// never closes a socket; it only shuts one down, which wakes the owner's
// blocking read or write with an error so the owner ends. All members are
// safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "app/log.h"
#include "util/thread_annotations.h"

namespace halvo {

// Far more than one page needs (a browser opens at most six connections to a
// host), few enough that a thread each stays cheap.
inline constexpr size_t kMaxConnections = 64;
// How long a connection may take to send the header of its next request,
// from its opening or from the end of its previous reply. The page's requests
// arrive in one piece; a keep-alive connection the browser leaves idle is
// simply closed and opened again when needed.
inline constexpr std::chrono::seconds kHeaderTimeout{30};
// How long a refused request's unread body is drained before the connection
// closes, so the refusal is read before the close resets the connection.
inline constexpr std::chrono::seconds kLingerTime{2};
// When every slot is taken, a new connection that has sent nothing yet may
// only take the slot of one that has waited this long for its request.
inline constexpr std::chrono::seconds kIdleGrace{2};

class Connections {
 public:
  enum class Phase {
    AwaitingRequest,  // waiting for a header: has a deadline, may be cut to make room
    Unproven,         // a request without a guard (page files): keeps its deadline
    Trusted,          // a request that passed its guard: no deadline
    Refused,          // answered with a refusal, draining: short deadline, may be cut
  };

  struct Connection {
    explicit Connection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    boost::asio::ip::tcp::socket socket;  // used by its owner only

   private:
    friend class Connections;
    // Guarded by the table's lock.
    Phase phase_ = Phase::AwaitingRequest;
    std::chrono::steady_clock::time_point since_{};     // when the phase began
    std::chrono::steady_clock::time_point deadline_{};  // meaningful unless Trusted
    bool cut_ = false;                                  // shut down by the table
    bool holdsSlot_ = true;
    bool done_ = false;  // its owner is done
  };
  using Handle = std::shared_ptr<Connection>;

  Connections(Log& log, size_t max, std::chrono::milliseconds headerTimeout, std::chrono::milliseconds linger,
              std::chrono::milliseconds idleGrace);

  // A slot for a newly accepted socket; null (the socket closed) when none
  // can be had. When all are taken, the slot of a refused connection, else of
  // the one that has waited longest for its request, is handed over: its
  // socket is cut and its thread ends on its own. A newcomer whose request
  // header has not fully arrived only gets the slot of one idle for
  // kIdleGrace: under a flood of silent or dribbling connections a caller
  // with its request waiting is served first, and the others cost no thread.
  Handle add(boost::asio::ip::tcp::socket s) EXCLUDES(mu_);
  // The owner moves its connection to another phase. AwaitingRequest and
  // Refused get a new deadline from now; Unproven keeps the one it has.
  void enter(Connection& c, Phase p) EXCLUDES(mu_);
  // True once the table has shut the connection down.
  bool wasCut(const Connection& c) const EXCLUDES(mu_);
  // The owner is done with the connection: its slot is free.
  void remove(Connection& c) EXCLUDES(mu_);
  // How many connections hold a slot (cut ones whose threads have not ended
  // yet do not).
  size_t count() const EXCLUDES(mu_);

  // Shuts down connections whose deadline has passed; returns how many.
  size_t reap(std::chrono::steady_clock::time_point now) EXCLUDES(mu_);
  // Calls reap every quarter second, for the life of the process.
  [[noreturn]] void reapForever();

 private:
  void cutLocked(Connection& c) REQUIRES(mu_);
  // With every slot taken: hands over the slot of a refused or idle
  // connection (cut), waiting for cut threads to end if too many have not.
  // False when no slot could be had; logFull is set when that is to be logged.
  bool freeSlotLocked(Lock& lk, bool ready, std::chrono::steady_clock::time_point now, bool& logFull) REQUIRES(mu_);

  Log& log_;
  const size_t max_;
  const std::chrono::milliseconds headerTimeout_, linger_, idleGrace_;
  mutable Mutex mu_;
  std::condition_variable ended_;
  std::vector<Handle> live_ GUARDED_BY(mu_);
  size_t dying_ GUARDED_BY(mu_) = 0;  // cut out of their slots, threads not ended
  std::chrono::steady_clock::time_point lastFullLog_ GUARDED_BY(mu_){};
};

}  // namespace halvo
