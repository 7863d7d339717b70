/*
 * Serves HTTP on the listener by handing each accepted socket to a detached thread, which reads
 * requests in a loop and passes each to dispatch as an HttpRequest. dispatch splits the target,
 * matches the decoded path against the route table and checks the token before the route runs. A
 * raw route's RawReply is sent as it is; runApi wraps an API handler's Reply in a JSON body. A
 * path that matches no route is looked up among the embedded page files. Every connection thread
 * shares the App and the route table by reference.
 */
#include "app/server.h"

#include <thread>
#include <unordered_map>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/page_files.h"
#include "app/app.h"
#include "app/session.h"
#include "util/codec.h"

namespace halvo {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Large enough for a recycle list of every file of a big scan.
constexpr uint64_t kBodyLimit = 256ull * 1024 * 1024;

// Picks the type from the name's suffix, compared case-sensitively: "app.js" gets the JavaScript
// type, while "APP.JS" falls through to application/octet-stream.
const char* contentTypeOf(const std::string& name) {
  // The size check comes first so the compare offset cannot underflow when the name is shorter
  // than the suffix.
  auto ends = [&](const char* ext) {
    std::string e = ext;
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

using Req = http::request<http::string_body>;
using Res = http::response<http::string_body>;

// The response echoes the request's HTTP version and keep-alive choice, and an empty type leaves
// Content-Type unset. prepare_payload sets Content-Length from the body, so it must run after the
// body is assigned.
Res makeRes(const Req& req, int status, const std::string& type, std::string body) {
  Res res{static_cast<http::status>(status), req.version()};
  res.set(http::field::server, "Halvo");
  if (!type.empty()) res.set(http::field::content_type, type);
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  return res;
}

Res toRes(const Req& req, RawReply rr) {
  Res res = makeRes(req, rr.status, rr.contentType, std::move(rr.body));
  // These headers are set after makeRes's own, so one with the same name, such as Server, replaces
  // the default.
  for (const auto& [k, v] : rr.headers) res.set(k, v);
  return res;
}

RawReply forbidden() {
  RawReply r;
  r.status = 403;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "forbidden\n";
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return r;
}

RawReply jsonReply(int status, std::string body) {
  RawReply r;
  r.status = status;
  r.contentType = "application/json";
  r.body = std::move(body);
  return r;
}

// File-changing routes are refused before their handler runs once file operations report closing.
// A failing handler gives 400 with only the short error text. A detail that differs from that text
// goes to the log, not to the page.
RawReply runApi(App& app, const Route& r, const Request& in) {
  if (r.effect == Effect::ChangesFiles && app.fileOps().closing())
    return jsonReply(400, writeJSON(Json{{"error", "Halvo is closing."}}));
  Reply out = r.handler(app, in);
  if (!out.err.ok()) {
    if (out.err.detail() != out.err.text()) app.log().line(r.path + ": " + out.err.detail());
    Json e;
    e["error"] = out.err.text();
    return jsonReply(400, writeJSON(e));
  }
  // A non-empty text is sent as the JSON body unchanged, without passing through writeJSON.
  if (!out.text.empty()) return jsonReply(200, std::move(out.text));
  return jsonReply(200, writeJSON(out.value));
}

// Runs until the peer ends the stream, a read or write fails, or a response needs the connection
// closed. The buffer outlives each parser so bytes read past one request stay for the next, and
// each request gets a fresh parser.
void serveConnection(App& app, tcp::socket sock, const RouteTable& routes) {
  beast::error_code ec;
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // A larger body or header makes the read fail, and the request gets the 400 below.
    parser.body_limit(kBodyLimit);
    parser.header_limit(64 * 1024);
    http::read(sock, buf, parser, ec);
    if (ec == http::error::end_of_stream) break;
    if (ec) {
      // A request we cannot read still gets an answer before the connection closes.
      if (ec != boost::asio::error::eof && ec != boost::asio::error::connection_reset) {
        // Built by hand because no parsed request exists to copy a version from; 11 is HTTP/1.1.
        http::response<http::string_body> bad{http::status::bad_request, 11};
        bad.set(http::field::content_type, "text/plain; charset=utf-8");
        bad.set(http::field::connection, "close");
        bad.body() = "400 Bad Request";
        bad.prepare_payload();
        beast::error_code ignored;
        http::write(sock, bad, ignored);
      }
      break;
    }
    Req req = parser.release();
    HttpRequest hr;
    hr.target = std::string(req.target());
    if (auto tok = req.find("X-Halvo-Token"); tok != req.end()) hr.token = std::string(tok->value());
    hr.body = std::move(req.body());
    Res res = toRes(req, dispatch(app, routes, hr));
    // need_eof is read before the write; when the request did not ask for keep-alive it is true,
    // and the loop ends after this response.
    bool close = res.need_eof();
    http::write(sock, res, ec);
    if (ec || close) break;
  }
  // Only the sending side is shut down, so the peer sees the end of the data; the error is
  // ignored.
  sock.shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

// The path is percent-decoded before matching, but the query is left for parseQuery. The first
// route with the exact path decides: a token mismatch returns forbidden without looking at later
// rows.
RawReply dispatch(App& app, const RouteTable& routes, const HttpRequest& req) {
  std::string path = req.target, query;
  if (auto q = path.find('?'); q != std::string::npos) {
    query = path.substr(q + 1);
    path.resize(q);
  }
  path = percentDecodeLoose(path, false);

  for (const auto& r : routes) {
    if (r.path != path) continue;
    Request in{req.body, parseQuery(query)};
    std::string presented;
    // Each route reads the token from one place only, so a query t never unlocks a header-token
    // route. An absent token leaves presented empty, which fails the length check against a
    // non-empty session token.
    if (r.access == Access::HeaderToken) {
      presented = req.token;
    } else if (auto t = in.query.find("t"); t != in.query.end()) {
      presented = t->second;
    }
    if (!tokenMatches(presented, app.config().token)) return forbidden();
    app.touch();
    if (r.raw) return r.raw(app, in);
    return runApi(app, r, in);
  }
  return pageFile(path);
}

// Parts are split on '&' and empty ones skipped; a part without '=' gets an empty value. Example:
// "a=1&&b&a=2" gives a to "1" and b to "". The emptiness test keeps an empty query from yielding
// one empty part.
Query parseQuery(const std::string& query) {
  Query q;
  size_t i = 0;
  while (i <= query.size() && !query.empty()) {
    size_t j = query.find('&', i);
    if (j == std::string::npos) j = query.size();
    std::string part = query.substr(i, j - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      std::string k = percentDecodeLoose(part.substr(0, eq), true);
      std::string v = eq == std::string::npos ? std::string() : percentDecodeLoose(part.substr(eq + 1), true);
      q.emplace(std::move(k), std::move(v));  // the first value of a key wins
    }
    i = j + 1;
  }
  return q;
}

RawReply pageFile(const std::string& path) {
  RawReply r;
  r.headers.push_back({"Cache-Control", "no-store"});
  // "/" maps to index.html and "/app.js" to "app.js", while "/a/b.js" keeps its inner slash as
  // "a/b.js".
  std::string name = path == "/" ? "index.html" : (path.size() > 1 ? path.substr(1) : std::string());
  for (const auto& f : pageFiles()) {
    if (name == f.name) {
      r.contentType = contentTypeOf(name);
      r.body.assign(reinterpret_cast<const char*>(f.data), f.size);
      return r;
    }
  }
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "404 page not found\n";
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return r;
}

// Aborted connections, interrupted calls and running out of descriptors or buffer space are logged
// and retried after 50 ms, so a burst of them does not spin. Any other accept error ends serving
// with its message. app and routes are captured by reference, so both must outlive every
// connection thread.
std::string serve(App& app, tcp::acceptor& listener, const RouteTable& routes) {
  for (;;) {
    beast::error_code ec;
    tcp::socket sock(listener.get_executor());
    listener.accept(sock, ec);
    if (ec) {
      if (ec == boost::asio::error::connection_aborted || ec == boost::asio::error::interrupted ||
          ec == boost::asio::error::no_descriptors || ec == boost::asio::error::no_buffer_space) {
        app.log().line("http: accept error: " + ec.message());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return ec.message();
    }
    std::thread([&app, s = std::move(sock), &routes]() mutable { serveConnection(app, std::move(s), routes); }).detach();
  }
}

}  // namespace halvo
