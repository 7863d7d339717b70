/*
 * Answers the ping and quit routes and runs the idle watchdog that ends the process after long
 * silence.
 */
#include "app/shell.h"

#include <chrono>
#include <thread>

#include "app/session.h"
#include "platform/platform.h"
#include "undo/journal.h"

namespace halvo {

Reply hPing(const Request&) {
  Json j;
  j["ok"] = true;
  j["home"] = platform::homeDir();
  j["undo"] = undoSummary();
  j["platform"] = "linux";
  return j;
}

Reply hQuit(const Request&) {
  // The delay lets the okReply be written to the page before the process ends.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::exitProcess(0);
  }).detach();
  return okReply();
}

// Only more than 900 000 ms of silence counts, so exactly 900 s has not yet expired. working is
// called only then, and a busy app keeps running however long it is idle.
bool idleExpired(int64_t nowMs, int64_t lastContactMs, const std::function<bool()>& working) {
  if (nowMs - lastContactMs <= 900 * 1000) return false;
  return !working();
}

void startWatchdog(std::function<bool()> working) {
  std::thread([working = std::move(working)] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      if (idleExpired(platform::nowMillis(), lastContactMillis(), working)) {
        logLine("no window for 15 min, exiting");
        platform::exitProcess(0);
      }
    }
  }).detach();
}

}  // namespace halvo
