// The HTTP server on the loopback listener: the route table, the token guard,
// the API envelope and the page files. Each connection is served on a thread
// of its own, so handlers run concurrently with each other and with jobs.
#pragma once

#include <functional>
#include <map>
#include <string>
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
using Query = std::map<std::string, std::string>;
// A route that answers outside the API envelope and guards itself.
using RawHandler = std::function<RawReply(const Query& query)>;

struct Route {
  std::string path;
  Handler handler;  // guarded API route
};

struct RouteTable {
  std::vector<Route> api;
  std::vector<std::pair<std::string, RawHandler>> raw;  // e.g. "/pic"
};

// Serves HTTP on the listener until it fails; returns the error's text.
std::string serve(boost::asio::ip::tcp::acceptor& listener, const RouteTable& routes);

// Splits and percent-decodes a query string ("a=1&b=x%20y").
Query parseQuery(const std::string& query);

// The page-file route: "/" is index.html; other names are the embedded files.
RawReply pageFile(const std::string& path);

}  // namespace halvo
