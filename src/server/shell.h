// The shell's own routes, quitting, and the idle watchdog.
#pragma once

#include <cstdint>
#include <functional>

#include "app/api.h"

namespace halvo {

Reply hPing(App& app, const Request& req);
// Replies at once; the process ends shortly after (see quitSoon).
Reply hQuit(App& app, const Request& req);

// Ends the process in the background: at least `delay` from now, so the
// reply that asked for it reaches the page, and only after the file
// operations in flight have finished (new ones are refused meanwhile; at most
// a few seconds are waited for them).
void quitSoon(App& app, int delayMs);

// What the terminal that started Halvo reads when the watchdog ends it.
inline constexpr const char* kIdleExitLine =
    "Halvo has closed: its page was not open for 15 minutes. Start Halvo again to go on.";

// Ends the process when no page has called for more than 900 seconds and no
// job is working, saying so on standard output when that is a terminal.
// Checks every 30 seconds; runs detached.
void startWatchdog(App& app);

// One check of the watchdog: true when the process should end now.
bool idleExpired(int64_t nowMs, int64_t lastContactMs, const std::function<bool()>& working);

}  // namespace halvo
