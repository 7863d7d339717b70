// Start-up: data folder, log, single instance and hand-off, session token,
// route table, watchdog, browser, serving.
#pragma once

#include <string>
#include <vector>

namespace halvo {

// Runs Halvo with the command line's arguments (without the program's own
// name); returns the process exit code.
int runHalvo(const std::vector<std::string>& args);

}  // namespace halvo
