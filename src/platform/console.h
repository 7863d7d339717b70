// The command line and the text a user asked for on it, per system.
#pragma once

#include <string>
#include <vector>

namespace halvo::platform {

// The program's arguments after its own name, as UTF-8 (on Windows from the
// wide command line, so no name is lost to the code page).
std::vector<std::string> commandArgs(int argc, char** argv);

// Shows a text the user asked for on the command line: on standard output
// (standard error when `error`), or, on a system where a program started
// without a console has nowhere to print, in a message box.
void showText(const std::string& text, bool error);

}  // namespace halvo::platform
