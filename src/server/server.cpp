#include "server/server.h"

#include <chrono>
#include <exception>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/app.h"
#include "app/session.h"
#include "platform/platform.h"
#include "server/connections.h"
#include "server/file_reply.h"
#include "server/handoff.h"
#include "server/page_files.h"
#include "util/codec.h"

namespace halvo {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Headers of a browser's request are a few hundred bytes; cookies other
// local servers set for 127.0.0.1 can add some.
constexpr uint32_t kHeaderLimit = 64 * 1024;
// Page files take no body; a request for one may carry a small one.
constexpr uint64_t kPageBodyLimit = 16 * 1024;
// How long the system holds a new connection back while it sends nothing.
// Short, so that the header time limit still means about what it says.
constexpr int kQuietAcceptSeconds = 2;
// What is drained of a refused request's body before the connection closes.
constexpr size_t kDrainLimit = 256 * 1024;

// The page files change only with the binary: their validators are made once.
const int64_t kServingSince = platform::nowMillis();

const char* contentTypeOf(const std::string& name) {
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

RawReply forbidden() {
  RawReply r;
  r.status = 403;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "forbidden\n";
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

RawReply plainError(int status, const char* text) {
  RawReply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = text;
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

void splitTarget(const std::string& target, std::string& path, std::string& query) {
  path = target;
  query.clear();
  if (auto q = path.find('?'); q != std::string::npos) {
    query = path.substr(q + 1);
    path.resize(q);
  }
  path = percentDecodeLoose(path, false);
}

// The Host of a request to our own listener, by name or address.
bool ownHost(const std::string& host, int port) {
  const std::string p = ":" + std::to_string(port);
  return equalsNoCase(host, "127.0.0.1" + p) || equalsNoCase(host, "localhost" + p);
}

bool ownOrigin(const std::string& origin, int port) {
  return origin.starts_with("http://") && ownHost(origin.substr(7), port);
}

bool presentsToken(const Route& r, const HttpRequest& req, const Query& query, const App& app) {
  const std::string& token = app.config().token;
  auto param = [&](const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  };
  switch (r.access) {
    case Access::HeaderToken: return tokenMatches(req.token, token);
    case Access::QueryToken: return tokenMatches(param("t"), token);
    case Access::HandoffProof: {
      std::string nonce = param("n");
      const std::string key = handoffKey(token, app.dataDir(), app.config().env.testMode);
      return validNonce(nonce) && tokenMatches(req.proof, handoffProof(key, ProofRole::Ask, nonce));
    }
  }
  return false;
}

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
  if (!out.text.empty()) return jsonReply(200, std::move(out.text));
  return jsonReply(200, writeJSON(out.value));
}

// ---- one connection ---------------------------------------------------------

using Parser = http::request_parser<http::string_body>;
using Res = http::response<http::string_body>;

std::string headerOf(const http::fields& f, beast::string_view name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : std::string(it->value());
}

HttpRequest requestOf(const http::request<http::string_body>& m) {
  HttpRequest hr;
  hr.method = std::string(m.method_string());
  hr.target = std::string(m.target());
  // Two Host or Origin headers make the request ambiguous: it is refused.
  if (m.count(http::field::host) == 1) hr.host = headerOf(m, "Host");
  if (size_t n = m.count(http::field::origin); n > 0) hr.origin = n == 1 ? headerOf(m, "Origin") : std::string();
  hr.token = headerOf(m, "X-Halvo-Token");
  hr.proof = headerOf(m, "X-Halvo-Proof");
  hr.range = headerOf(m, "Range");
  hr.ifRange = headerOf(m, "If-Range");
  hr.ifNoneMatch = headerOf(m, "If-None-Match");
  hr.ifModifiedSince = headerOf(m, "If-Modified-Since");
  return hr;
}

// Tells a client how long a kept-alive connection stays open, with a margin
// before the server's own deadline: a client that reuses an idle connection
// the moment the server closes it loses that request, and a client that
// knows the limit closes first.
constexpr int kKeepAliveSeconds = static_cast<int>(kHeaderTimeout.count()) - 5;
static_assert(kKeepAliveSeconds > 0);

template <class Message>
void setKeepAlive(Message& res, bool keepAlive) {
  res.keep_alive(keepAlive);
  if (keepAlive) res.set(http::field::keep_alive, "timeout=" + std::to_string(kKeepAliveSeconds));
}

Res toRes(RawReply rr, unsigned version, bool keepAlive) {
  Res res{static_cast<http::status>(rr.status), version};
  res.set(http::field::server, "Halvo");
  if (!rr.contentType.empty()) res.set(http::field::content_type, rr.contentType);
  for (const auto& [k, v] : rr.headers) res.set(k, v);
  setKeepAlive(res, keepAlive);
  // A 304 carries no body and no length of its own.
  if (rr.status != 304) {
    res.body() = std::move(rr.body);
    res.prepare_payload();
  }
  return res;
}

// What a streamed reply reads of its file at a time.
constexpr size_t kStreamChunk = 256 * 1024;

// Writes a streamed reply: its header with the length of all pieces, then
// each piece as it is read. A file that ends early (it shrank since) cuts
// the reply, and the connection closes.
bool writeStreamed(tcp::socket& sock, const RawReply& rr, unsigned version, bool keepAlive, bool headOnly) {
  http::response<http::empty_body> res{static_cast<http::status>(rr.status), version};
  res.set(http::field::server, "Halvo");
  if (!rr.contentType.empty()) res.set(http::field::content_type, rr.contentType);
  for (const auto& [k, v] : rr.headers) res.set(k, v);
  setKeepAlive(res, keepAlive);
  res.content_length(rr.stream->size());
  beast::error_code ec;
  http::response_serializer<http::empty_body> sr{res};
  http::write_header(sock, sr, ec);
  if (ec) return false;
  if (headOnly) return !res.need_eof();
  std::vector<char> buf;
  for (const BodyPiece& p : rr.stream->pieces) {
    if (p.length == 0) {
      boost::asio::write(sock, boost::asio::buffer(p.text), ec);
      if (ec) return false;
      continue;
    }
    if (buf.empty()) buf.resize(kStreamChunk);
    for (uint64_t done = 0; done < p.length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), p.length - done));
      auto got = rr.stream->file->readAt(buf.data(), want, static_cast<int64_t>(p.offset + done));
      if (!got.ok() || got.value == 0) return false;
      boost::asio::write(sock, boost::asio::buffer(buf.data(), got.value), ec);
      if (ec) return false;
      done += got.value;
    }
  }
  return !res.need_eof();
}

// Writes the reply; a reply to HEAD is written without its body. Returns
// false when the connection must close after it.
bool writeReply(tcp::socket& sock, RawReply rr, unsigned version, bool keepAlive, bool headOnly) {
  if (rr.stream && rr.status != 304) return writeStreamed(sock, rr, version, keepAlive, headOnly);
  Res res = toRes(std::move(rr), version, keepAlive);
  beast::error_code ec;
  if (headOnly) {
    http::response_serializer<http::string_body> sr{res};
    http::write_header(sock, sr, ec);
  } else {
    http::write(sock, res, ec);
  }
  return !ec && !res.need_eof();
}

class ConnectionServer {
 public:
  ConnectionServer(App& app, const RouteTable& routes, Connections& table, Connections::Connection& c)
      : app_(app), routes_(routes), table_(table), c_(c) {}

  void run() {
    while (serveOne()) {
    }
    beast::error_code ec;
    c_.socket.shutdown(tcp::socket::shutdown_send, ec);
  }

 private:
  // Serves one request; false when the connection is to close.
  bool serveOne() {
    table_.enter(c_, Connections::Phase::AwaitingRequest);
    Parser parser;
    parser.header_limit(kHeaderLimit);
    // Any length passes the header: the guard decides what is read of it.
    parser.body_limit(UINT64_MAX);
    beast::error_code ec;
    http::read_header(c_.socket, buf_, parser, ec);
    if (ec) return unreadable(ec);
    table_.enter(c_, Connections::Phase::Unproven);

    HttpRequest hr = requestOf(parser.get());
    const unsigned version = parser.get().version();
    if (auto no = admit(app_, routes_, hr)) return refuse(parser, std::move(*no));

    const Route* route = findRoute(routes_, hr.target);
    const uint64_t limit = route ? kBodyLimit : kPageBodyLimit;
    if (route) table_.enter(c_, Connections::Phase::Trusted);
    if (parser.content_length().value_or(0) > limit) return refuse(parser, plainError(413, "request body too large\n"));
    if (!parser.is_done()) {
      parser.body_limit(limit);  // counts a chunked body as it comes
      if (equalsNoCase(headerOf(parser.get(), "Expect"), "100-continue")) {
        http::response<http::empty_body> go{http::status::continue_, version};
        http::write(c_.socket, go, ec);
        if (ec) return false;
      }
      http::read(c_.socket, buf_, parser, ec);
      if (ec == http::error::body_limit) return refuse(parser, plainError(413, "request body too large\n"));
      if (ec) return false;
    }
    if (route) hr.body = std::move(parser.get().body());

    RawReply rr = dispatchAdmitted(app_, routes_, hr);
    return writeReply(c_.socket, std::move(rr), version, parser.get().keep_alive(), hr.method == "HEAD");
  }

  // A request whose header could not be read: a clean end, a cut, or a
  // request we cannot parse (which still gets an answer).
  bool unreadable(const beast::error_code& ec) {
    if (ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
        ec == boost::asio::error::connection_reset || table_.wasCut(c_))
      return false;
    RawReply rr = ec == http::error::header_limit ? plainError(431, "431 Request Header Fields Too Large")
                                                  : plainError(400, "400 Bad Request");
    (void)writeReply(c_.socket, std::move(rr), 11, false, false);
    drain();
    return false;
  }

  // Answers without reading the body. The connection stays only when there
  // is no body left unread.
  bool refuse(const Parser& parser, RawReply rr) {
    const bool bodyLeft = !parser.is_done();
    const bool keep = !bodyLeft && parser.get().keep_alive();
    const auto& m = parser.get();
    bool open = writeReply(c_.socket, std::move(rr), m.version(), keep, m.method() == http::verb::head);
    if (!bodyLeft) return open;
    drain();
    return false;
  }

  // Closing with unread data resets the connection, which can destroy the
  // reply before the client reads it: stop sending, then read and drop what
  // still comes for a short while.
  void drain() {
    table_.enter(c_, Connections::Phase::Refused);
    beast::error_code ec;
    c_.socket.shutdown(tcp::socket::shutdown_send, ec);
    char sink[16 * 1024];
    size_t total = 0;
    while (total < kDrainLimit) {
      size_t n = c_.socket.read_some(boost::asio::buffer(sink), ec);
      if (ec) break;
      total += n;
    }
  }

  App& app_;
  const RouteTable& routes_;
  Connections& table_;
  Connections::Connection& c_;
  beast::flat_buffer buf_;
};

void serveConnection(App& app, const RouteTable& routes, Connections& table, const Connections::Handle& c) {
  try {
    ConnectionServer(app, routes, table, *c).run();
  } catch (const std::exception& e) {
    // Whatever went wrong stays with this connection.
    app.log().line(std::string("http: connection failed: ") + e.what());
  }
  table.remove(*c);
}

}  // namespace

const Route* findRoute(const RouteTable& routes, const std::string& target) {
  std::string path, query;
  splitTarget(target, path, query);
  for (const auto& r : routes)
    if (r.path == path) return &r;
  return nullptr;
}

std::optional<RawReply> admit(const App& app, const RouteTable& routes, const HttpRequest& req) {
  const int port = app.config().port;
  if (!ownHost(req.host, port)) return forbidden();
  const Route* r = findRoute(routes, req.target);
  if (!r) return std::nullopt;
  if (req.origin && !ownOrigin(*req.origin, port)) return forbidden();
  std::string path, query;
  splitTarget(req.target, path, query);
  if (!presentsToken(*r, req, parseQuery(query), app)) return forbidden();
  return std::nullopt;
}

RawReply dispatch(App& app, const RouteTable& routes, const HttpRequest& req) {
  if (auto no = admit(app, routes, req)) return *no;
  return dispatchAdmitted(app, routes, req);
}

RawReply dispatchAdmitted(App& app, const RouteTable& routes, const HttpRequest& req) {
  std::string path, query;
  splitTarget(req.target, path, query);
  const Route* r = findRoute(routes, req.target);
  if (!r) return pageFile(req, path);
  // Previews load by themselves while a page sits open: they are no contact.
  if (r->access != Access::QueryToken) app.touch();
  Request in{req.body, parseQuery(query), &req};
  if (r->raw) return r->raw(app, in);
  return runApi(app, *r, in);
}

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

RawReply pageFile(const HttpRequest& req, const std::string& path) {
  struct Served {
    const PageFile* file;
    std::string etag;
  };
  static const std::vector<Served> served = [] {
    std::vector<Served> v;
    for (const auto& f : pageFiles()) v.push_back({&f, etagOf({reinterpret_cast<const char*>(f.data), f.size})});
    return v;
  }();
  std::string name = path == "/" ? "index.html" : (path.size() > 1 ? path.substr(1) : std::string());
  for (const auto& s : served) {
    if (name != s.file->name) continue;
    std::string_view bytes{reinterpret_cast<const char*>(s.file->data), s.file->size};
    return serveBytes(req, bytes, contentTypeOf(name), s.etag, kServingSince, "no-store");
  }
  RawReply r = plainError(404, "404 page not found\n");
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

std::string serve(App& app, tcp::acceptor& listener, const RouteTable& routes) {
  // Shared with every connection thread, which may outlive this call.
  auto table = std::make_shared<Connections>(app.log(), kMaxConnections, kHeaderTimeout, kLingerTime, kIdleGrace);
  try {
    std::thread([table] { table->reapForever(); }).detach();
  } catch (const std::system_error& e) {
    return std::string("no thread for the connection deadlines: ") + e.what();
  }
  // A connection that sends nothing waits its first seconds in the system's
  // queue, not in a slot of ours: when a connection reaches us early, its
  // request is there. Where the system cannot, the slots' rules still hold.
  (void)platform::acceptOnlyWithData(static_cast<std::intptr_t>(listener.native_handle()), kQuietAcceptSeconds);
  // The same failure repeats as fast as connections come: one line a minute.
  int64_t lastAcceptLog = 0, lastThreadLog = 0;
  auto logRarely = [&app](int64_t& last, const std::string& line) {
    if (int64_t now = platform::nowMillis(); now - last > 60'000) {
      last = now;
      app.log().line(line);
    }
  };
  for (;;) {
    beast::error_code ec;
    tcp::socket sock(listener.get_executor());
    listener.accept(sock, ec);
    if (ec) {
      if (ec == boost::asio::error::connection_aborted || ec == boost::asio::error::interrupted ||
          ec == boost::asio::error::no_descriptors || ec == boost::asio::error::no_buffer_space ||
          ec == boost::asio::error::no_memory) {
        logRarely(lastAcceptLog, "http: accept error: " + ec.message());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return ec.message();
    }
    Connections::Handle c = table->add(std::move(sock));
    if (!c) continue;
    try {
      std::thread([&app, &routes, table, c] { serveConnection(app, routes, *table, c); }).detach();
    } catch (const std::system_error& e) {
      logRarely(lastThreadLog, std::string("http: no thread for a connection, closing it: ") + e.what());
      table->remove(*c);
    }
  }
}

}  // namespace halvo
