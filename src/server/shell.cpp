#include "server/shell.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "platform/platform.h"

namespace halvo {

namespace {
// Long enough for a move or a trash trip of one file; a cross-volume copy of a
// huge file may take longer, and is then left to the temporary-name rule of
// the mover (no partial file under a final name).
constexpr std::chrono::milliseconds kDrainLimit{5000};
}  // namespace

Reply hPing(App& app, const Request&) {
  Json j;
  j["ok"] = true;
  j["home"] = app.env().home;
  j["undo"] = app.journal().summary();
  j["platform"] = platform::kSystemName;
  return j;
}

void quitSoon(App& app, int delayMs) {
  auto quit = [&app, delayMs] {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    app.jobs().cancelAll();
    if (!app.fileOps().closeAndDrain(kDrainLimit)) app.log().line("quit: file operations still running, ending anyway");
    std::this_thread::sleep_until(until);
    platform::exitProcess(0);
  };
  try {
    std::thread(quit).detach();
  } catch (const std::system_error&) {
    quit();  // no thread to spare: quit from here
  }
}

Reply hQuit(App& app, const Request&) {
  quitSoon(app, 300);
  return okReply();
}

bool idleExpired(int64_t nowMs, int64_t lastContactMs, const std::function<bool()>& working) {
  if (nowMs - lastContactMs <= 900 * 1000) return false;
  return !working();
}

void startWatchdog(App& app) {
  std::thread([&app] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      if (idleExpired(platform::nowMillis(), app.lastContact(), [&app] { return app.jobs().anyWorking(); })) {
        app.log().line("no window for 15 min, exiting");
        // The terminal that showed the address says why it stopped answering.
        if (platform::stdoutIsTerminal()) {
          std::printf("%s\n", kIdleExitLine);
          std::fflush(stdout);
        }
        app.fileOps().closeAndDrain(kDrainLimit);
        platform::exitProcess(0);
      }
    }
  }).detach();
}

}  // namespace halvo
