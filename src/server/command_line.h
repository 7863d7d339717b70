// The command line: no arguments serve; --version and --help print and end;
// anything else is refused.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace halvo {

struct CommandLine {
  enum class Action { Serve, Print, Refuse };
  Action action = Action::Serve;
  std::string text;  // what Print shows, or Refuse's sentence
  int exitCode = 0;  // 0, or 2 for a refused command line
};

// What the arguments (without the program's own name) ask for. The help
// names the data folder of `env`.
CommandLine readCommandLine(const std::vector<std::string>& args, const platform::Environment& env);

// "Halvo <version> (<system> <processor>)".
std::string versionLine();

}  // namespace halvo
