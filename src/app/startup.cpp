#include "app/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/routes.h"
#include "app/server.h"
#include "app/session.h"
#include "dupes/busy.h"
#include "app/shell.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "tools/backup_state.h"

namespace halvo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kPort = 51888;

std::string pageAddress(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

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

std::string trim(std::string s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

int runHalvo() {
  Session& s = session();
  s.testMode = readTestMode(std::getenv("HALVO_TEST"));
  touch();

  s.dataDir = platform::appDataDir();
  (void)platform::makeDirs(joinPath(s.dataDir, "undo"));
  if (!openLog(joinPath(s.dataDir, "halvo.log"))) {
    // Log lines go to standard error instead.
  }
  const std::string tokenFile = joinPath(s.dataDir, "session.txt");

  asio::io_context ioc;
  tcp::acceptor listener(ioc);
  std::string why;
  if (!listenOn(listener, kPort, why)) {
    if (auto stored = platform::readFile(tokenFile); stored.ok()) {
      // Another instance serves: show it, change nothing.
      platform::openBrowser(pageAddress(kPort, trim(stored.value)));
      return 0;
    }
    if (!listenOn(listener, 0, why)) {
      logLine("Halvo could not start: " + why);
      platform::fatal("Halvo could not start: " + why);
      return 0;
    }
  }
  s.port = listener.local_endpoint().port();

  s.token = s.testMode ? kTestToken : makeToken();
  (void)writeSessionFile(tokenFile, s.token);

  const std::string address = pageAddress(s.port, s.token);
  logLine("Halvo started at " + address.substr(0, address.find("?t=")));
  if (platform::stdoutIsTerminal()) {
    std::printf("Halvo is running. Open %s in your browser.\n", address.c_str());
    std::fflush(stdout);
  }

  static const RouteTable routes = buildRoutes();
  startWatchdog([] { return busy() || backupRunning(); });
  if (!s.testMode) {
    std::thread([address] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      platform::openBrowser(address);
    }).detach();
  }

  std::string err = serve(listener, routes);
  logLine("Halvo stopped: " + err);
  platform::fatal("Halvo stopped: " + err);
  return 0;
}

}  // namespace halvo
