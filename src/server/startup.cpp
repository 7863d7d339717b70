#include "server/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/app.h"
#include "app/log.h"
#include "app/session.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "server/command_line.h"
#include "server/handoff.h"
#include "server/routes.h"
#include "server/server.h"
#include "server/shell.h"
#include "util/paths.h"

namespace halvo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kPort = 51888;
// How long a later start waits for the running instance to prove itself.
constexpr int kHandoffWaitMs = 2000;
// How long the browser's launcher is watched for a failure.
constexpr int kBrowserWaitMs = 3000;

std::string pageAddress(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

std::string withoutToken(const std::string& address) { return address.substr(0, address.find("?t=")); }

bool listenOn(tcp::acceptor& acc, int port, std::string& why) {
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acc.open(ep.protocol(), ec);
  if (!ec && !platform::exclusiveListenAddress(static_cast<std::intptr_t>(acc.native_handle())))
    ec = boost::asio::error::access_denied;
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

// Opens the browser on the page; when none can be opened, says where to go
// instead: the whole address on standard error (the user's own terminal),
// the address without the token in the log.
void showPage(const std::string& address, const std::function<void(const std::string&)>& logLine) {
  if (platform::openBrowserChecked(address, kBrowserWaitMs)) return;
  logLine("could not open a browser; open " + withoutToken(address) + " in a browser");
  std::fprintf(stderr, "Halvo: could not open a browser. Open %s in your browser.\n", address.c_str());
  std::fflush(stderr);
}

}  // namespace

int runHalvo(const std::vector<std::string>& args) {
  // The environment is read here, once; everything else gets it from the App.
  platform::Environment env = platform::readEnvironment();
  // --help and --version answer before anything is made on disk or listened on.
  if (CommandLine cl = readCommandLine(args, env); cl.action != CommandLine::Action::Serve) {
    platform::showText(cl.text, cl.action == CommandLine::Action::Refuse);
    return cl.exitCode;
  }
  // The data folder lists the user's file names (log, journals, caches):
  // no one else may read it, whatever an older version left.
  (void)platform::makePrivateDir(env.dataDir);
  (void)platform::makeDirs(joinPath(env.dataDir, "undo"));
  const std::string tokenFile = joinPath(env.dataDir, "session.txt");

  asio::io_context ioc;
  tcp::acceptor listener(ioc);
  std::string why;
  const bool fixedPort = listenOn(listener, kPort, why);
  if (auto stored = readStoredSession(env.dataDir, kPort)) {
    // Another instance may serve: show it and change nothing, but only when
    // it proves to be ours. Whatever else holds the port never sees the token.
    if ((!fixedPort || stored->port != kPort) &&
        instanceAnswers(stored->port, handoffKey(stored->token, env.dataDir, env.testMode), kHandoffWaitMs)) {
      boost::system::error_code ignored;
      listener.close(ignored);
      showPage(pageAddress(stored->port, stored->token), [&env](const std::string& line) {
        Log log;
        (void)log.open(joinPath(env.dataDir, "halvo.log"));
        log.line(line);
      });
      return 0;
    }
  }
  if (!fixedPort && !listenOn(listener, 0, why)) {
    Log log;
    (void)log.open(joinPath(env.dataDir, "halvo.log"));
    log.line("Halvo could not start: " + why);
    platform::fatal(env, "Halvo could not start: " + why);
    return 0;
  }

  Config cfg;
  cfg.env = std::move(env);
  cfg.port = listener.local_endpoint().port();
  cfg.token = cfg.env.testMode ? kTestToken : makeToken();
  // The context lives as long as the process: detached connection threads
  // and jobs hold references to it until the process ends.
  static App app(std::move(cfg));
  // Without the log file, log lines go to standard error instead.
  (void)app.log().open(joinPath(app.dataDir(), "halvo.log"));
  (void)writeSessionFile(tokenFile, app.config().token);
  (void)writePortFile(app.dataDir(), app.config().port);

  const std::string address = pageAddress(app.config().port, app.config().token);
  app.log().line("Halvo started at " + withoutToken(address));
  if (platform::stdoutIsTerminal()) {
    std::printf("Halvo is running. Open %s in your browser.\n", address.c_str());
    std::fflush(stdout);
  }

  static const RouteTable routes = buildRoutes();
  startWatchdog(app);
  if (!app.env().testMode) {
    try {
      std::thread([address] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        showPage(address, [](const std::string& line) { app.log().line(line); });
      }).detach();
    } catch (const std::system_error&) {
      showPage(address, [](const std::string& line) { app.log().line(line); });
    }
  }

  std::string err = serve(app, listener, routes);
  app.log().line("Halvo stopped: " + err);
  platform::fatal(app.env(), "Halvo stopped: " + err);
  return 0;
}

}  // namespace halvo
