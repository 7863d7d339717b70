/*
 * Starts Halvo by binding the loopback listener, then building the App with a new token, writing
 * the session file and serving until accepting fails. When the fixed port is taken and a session
 * file exists, the browser is pointed at the running instance and nothing is changed. Binding
 * before making the token keeps a second instance from overwriting the first one's session file.
 */
#include "app/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/routes.h"
#include "app/server.h"
#include "app/app.h"
#include "app/session.h"
#include "app/shell.h"
#include "files/paths.h"
#include "platform/platform.h"

namespace halvo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kPort = 51888;

std::string pageAddress(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

// Each step runs only after the previous one succeeded. On failure the text goes to why and the
// acceptor is closed, so the same acceptor can be opened again for another port.
bool listenOn(tcp::acceptor& acc, int port, std::string& why) {
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acc.open(ep.protocol(), ec);
  if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = ec.message();
    boost::system::error_code ignored;
    acc.close(ignored);
    return false;
  }
  return true;
}

// Strips ASCII whitespace at both ends, so a trailing newline in the stored token stays out of the
// address.
std::string trim(std::string s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

int runHalvo() {
  // The environment is read here, once; everything else gets it from the App.
  platform::Environment env = platform::readEnvironment();
  (void)platform::makeDirs(joinPath(env.dataDir, "undo"));
  const std::string tokenFile = joinPath(env.dataDir, "session.txt");

  asio::io_context ioc;
  tcp::acceptor listener(ioc);
  std::string why;
  if (!listenOn(listener, kPort, why)) {
    if (auto stored = platform::readFile(tokenFile); stored.ok()) {
      // Another instance serves: show it, change nothing.
      (void)platform::openBrowser(pageAddress(kPort, trim(stored.value)));
      return 0;
    }
    // With no session file to hand off to, any free port is taken; port 0 lets the system choose.
    if (!listenOn(listener, 0, why)) {
      Log log;
      (void)log.open(joinPath(env.dataDir, "halvo.log"));
      log.line("Halvo could not start: " + why);
      platform::fatal(env, "Halvo could not start: " + why);
      return 0;
    }
  }

  Config cfg;
  cfg.env = std::move(env);
  // This is the port actually bound, which differs from kPort after the fallback to port 0.
  cfg.port = listener.local_endpoint().port();
  cfg.token = cfg.env.testMode ? kTestToken : makeToken();
  // The context lives as long as the process: detached connection threads
  // and jobs hold references to it until the process ends.
  static App app(std::move(cfg));
  // Without the log file, log lines go to standard error instead.
  (void)app.log().open(joinPath(app.dataDir(), "halvo.log"));
  (void)writeSessionFile(tokenFile, app.config().token);

  const std::string address = pageAddress(app.config().port, app.config().token);
  // The address is cut before "?t=" so the token never reaches the log.
  app.log().line("Halvo started at " + address.substr(0, address.find("?t=")));
  if (platform::stdoutIsTerminal()) {
    std::printf("Halvo is running. Open %s in your browser.\n", address.c_str());
    std::fflush(stdout);
  }

  // Static for the same reason as app: connection threads keep references to the table.
  static const RouteTable routes = buildRoutes();
  startWatchdog(app);
  if (!app.env().testMode) {
    // The socket is already listening, so the browser's first request queues until serve accepts
    // it.
    std::thread([address] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      (void)platform::openBrowser(address);
    }).detach();
  }

  // serve returns only when accepting fails for good; its message is logged and passed to fatal.
  std::string err = serve(app, listener, routes);
  app.log().line("Halvo stopped: " + err);
  platform::fatal(app.env(), "Halvo stopped: " + err);
  return 0;
}

}  // namespace halvo
