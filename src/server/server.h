// The HTTP server on the loopback listener: the route table with each row's
// guard, the API envelope and the page files. Each connection is served on a
// thread of its own, so handlers run concurrently with each other and with
// jobs; how many connections there are and how long an unproven one may stay
// is bounded (connections.h).
//
// The guards are the server's, not the handlers': every row of the table
// names how its caller proves the session token, and the server checks it
// before the handler runs, so no route can forget it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "app/api.h"
#include "platform/platform.h"

namespace halvo {

// One piece of a streamed body: text sent as is, or `length` bytes of the
// body's file from `offset` (when length is not 0).
struct BodyPiece {
  std::string text;
  uint64_t offset = 0;
  uint64_t length = 0;
};
// A body sent in pieces as it is read from an open file, never held whole
// (picture previews). The file stays open while the reply is written.
struct StreamedBody {
  std::shared_ptr<platform::File> file;
  std::vector<BodyPiece> pieces;
  uint64_t size() const;
};

// A reply written as is (page files, picture previews).
struct RawReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this (and `body` is empty).
  std::shared_ptr<StreamedBody> stream;
};
// A route that answers outside the API envelope.
using RawHandler = std::function<RawReply(App&, const Request&)>;

// How a route's caller proves the session token.
enum class Access {
  HeaderToken,   // the X-Halvo-Token header (every API call of the page)
  QueryToken,    // the query parameter `t` (routes the page loads as images)
  HandoffProof,  // the X-Halvo-Proof header: an HMAC keyed with the token over
                 // the nonce in the query parameter `n` (a later start
                 // checking that this instance is ours; see handoff.h)
};
// What a route does to the user's files. Routes that change them are refused
// once Halvo is closing.
enum class Effect { Reads, ChangesFiles };

struct Route {
  std::string path;  // matched exactly
  Access access = Access::HeaderToken;
  Effect effect = Effect::Reads;
  Handler handler;  // an API route in the JSON envelope, or
  RawHandler raw;   // a route that writes its own reply
};

using RouteTable = std::vector<Route>;

// One HTTP request as the router sees it. Header values are "" when absent.
struct HttpRequest {
  std::string method = "GET";         // as sent
  std::string target;                 // path and query, as sent
  std::string host;                   // the Host header ("" also when sent twice)
  std::optional<std::string> origin;  // the Origin header, when sent ("" when sent twice)
  std::string token;                  // the X-Halvo-Token header
  std::string proof;                  // the X-Halvo-Proof header (hand-off check)
  // For page files and previews: conditional and range requests.
  std::string range, ifRange, ifNoneMatch, ifModifiedSince;
  std::string body;
};

// Above the request body: kept whole in memory while its handler runs. The
// largest real request is a recycle of every extra copy a scan found: 100,000
// paths fit when they average up to 650 bytes in JSON (real paths average well
// under 200; a single path of the system's 4 KiB limit fits easily). Only
// requests that passed their guard are read this far.
inline constexpr uint64_t kBodyLimit = 64ull * 1024 * 1024;

// The route whose path the request's target names; null for the page files.
const Route* findRoute(const RouteTable& routes, const std::string& target);

// Judges a request from its headers alone, before its body is read: null
// when it may go on, else the refusal to send (403 "forbidden"). Every
// request needs a Host of 127.0.0.1 or localhost with our port (a page of
// another site reaching us through a DNS name is refused); a route of the
// table also needs its token, and an Origin, when sent, that is our own page.
std::optional<RawReply> admit(const App& app, const RouteTable& routes, const HttpRequest& req);

// Runs a request: admit, then the route behind its guard (the last-contact
// time is updated and the handler runs only for an admitted request), or the
// page files for a path that is no route.
RawReply dispatch(App& app, const RouteTable& routes, const HttpRequest& req);
// The same for a request admit has passed already (the connection's loop
// admits before it reads the body).
RawReply dispatchAdmitted(App& app, const RouteTable& routes, const HttpRequest& req);

// Serves HTTP on the listener until it fails; returns the error's text.
std::string serve(App& app, boost::asio::ip::tcp::acceptor& listener, const RouteTable& routes);

// Splits and percent-decodes a query string ("a=1&b=x%20y").
Query parseQuery(const std::string& query);

// The page-file route: "/" is index.html; other names are the embedded files,
// served as a standard file server does (see serveBytes), never cached.
RawReply pageFile(const HttpRequest& req, const std::string& path);

}  // namespace halvo
