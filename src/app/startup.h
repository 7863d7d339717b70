// Start-up: data folder, log, single instance and hand-off, session token,
// route table, watchdog, browser, serving.
#pragma once

namespace halvo {

// Runs Halvo; returns the process exit code.
int runHalvo();

}  // namespace halvo
