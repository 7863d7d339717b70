// The HTTP server on the loopback listener: the route table with each row's
// guard, the API envelope and the page files. Each connection is served on a
// thread of its own, so handlers run concurrently with each other and with
// jobs.
//
// The guards are the server's, not the handlers': every row of the table
// names how its caller proves the session token, and the server checks it
// before the handler runs, so no route can forget it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "app/api.h"

namespace halvo {

// A reply written as is (page files, picture previews).
struct RawReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
// A route that answers outside the API envelope.
using RawHandler = std::function<RawReply(App&, const Request&)>;

// How a route's caller proves the session token.
enum class Access {
  HeaderToken,  // the X-Halvo-Token header (every API call of the page)
  QueryToken,   // the query parameter `t` (routes the page loads as images)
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

// One HTTP request as the router sees it.
struct HttpRequest {
  std::string target;  // path and query, as sent
  std::string token;   // the X-Halvo-Token header ("" when absent)
  std::string body;
};

// Finds the route of a request and runs it behind its guard: a wrong token
// answers 403 "forbidden" and the handler never runs; a path that is no route
// gets the page files.
RawReply dispatch(App& app, const RouteTable& routes, const HttpRequest& req);

// Serves HTTP on the listener until it fails; returns the error's text.
std::string serve(App& app, boost::asio::ip::tcp::acceptor& listener, const RouteTable& routes);

// Splits and percent-decodes a query string ("a=1&b=x%20y").
Query parseQuery(const std::string& query);

// The page-file route: "/" is index.html; other names are the embedded files.
RawReply pageFile(const std::string& path);

}  // namespace halvo
