// The shell's own routes and the idle watchdog.
#pragma once

#include <functional>

#include "app/api.h"

namespace halvo {

Reply hPing(const Request& req);
// Replies at once and ends the process 300 ms later.
Reply hQuit(const Request& req);

// Ends the process when no page has called for more than 900 seconds and
// `working` says no job is running. Checks every 30 seconds; runs detached.
void startWatchdog(std::function<bool()> working);

// One check of the watchdog: true when the process should end now.
bool idleExpired(int64_t nowMs, int64_t lastContactMs, const std::function<bool()>& working);

}  // namespace halvo
