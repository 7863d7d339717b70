/*
 * Turns the argument list into one of three actions: serve (the default, kept when no argument is
 * given), print the help or version text, or refuse with exit code 2. readCommandLine looks at the
 * arguments in order, and the first one it does not know ends the scan with a refusal at once, so
 * "--help bogus" is refused. When both --help and --version are given, the help wins. The program
 * name and the data-folder lines of the help are chosen per platform when the code is compiled.
 */
#include "server/command_line.h"

#ifndef HALVO_VERSION
#error "the build names the version (HALVO_VERSION)"
#endif

namespace halvo {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// Chosen when the code is compiled; it appears only in versionLine, after the system name.
constexpr const char* kProcessor = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kProcessor = "arm64";
#else
constexpr const char* kProcessor = "other";
#endif

#ifdef _WIN32
constexpr const char* kProgram = "Halvo.exe";
// Only the non-Windows text names XDG_DATA_HOME as a second source for the data folder.
constexpr const char* kDataFolderRule =
    "  LOCALAPPDATA      the data folder is \"Halvo\" inside it (else inside your profile folder)\n";
#else
constexpr const char* kProgram = "halvo";
constexpr const char* kDataFolderRule =
    "  LOCALAPPDATA      the data folder is \"Halvo\" inside it\n"
    "  XDG_DATA_HOME     without LOCALAPPDATA, the data folder is \"Halvo\" inside it\n"
    "                    (else ~/.local/share/Halvo)\n";
#endif

// An argument as it may be echoed to a terminal: control characters shown as
// "?", and cut short.
std::string shown(const std::string& a) {
  // The cut counts bytes, not characters. Bytes of 0x80 and above are kept, so UTF-8 text passes
  // through, and only control bytes and DEL become "?".
  std::string out = a.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  // "..." is added only when something was cut. For example, a 300-byte argument keeps its first
  // 200 bytes and gets "..." after them.
  return a.size() > out.size() ? out + "..." : out;
}

// An empty dataDir is shown as "none" rather than as a blank line.
std::string helpText(const platform::Environment& env) {
  std::string p = kProgram;
  return "Usage: " + p +
         " [--help | --version]\n"
         "\n"
         "Halvo finds duplicate files and pictures that look alike, moves extra\n"
         "copies to the Trash, sorts folders, sorts Downloads, backs up to an\n"
         "external drive and undoes its last batch. It has no window of its own:\n"
         "it serves its page on http://127.0.0.1:51888/ (or on a free port the\n"
         "system picks when another program holds that one), opens your browser\n"
         "there and prints the address when started from a terminal. It ends\n"
         "when the page closes it, or after 15 minutes without a page and with\n"
         "nothing running. Starting it again while it runs opens the browser on\n"
         "the running one.\n"
         "\n"
         "Data folder: " +
         (env.dataDir.empty() ? std::string("none (no home folder is known)") : env.dataDir) +
         "\n"
         "  halvo.log, session.txt (the running one's token), the undo journals,\n"
         "  recycled.txt (every file Halvo removed), pichash.tsv (a cache)\n"
         "\n"
         "Environment:\n" +
         kDataFolderRule +
         "  HALVO_TEST=1      test mode: the token is \"test\" and no browser opens\n"
         "  HALVO_TEST_DRIVE  a folder that stands in for an external drive\n"
         "\n"
         "Options:\n"
         "  -h, --help        print this text and end\n"
         "  --version         print the version and the platform and end\n";
}

}  // namespace

std::string versionLine() {
  return std::string("Halvo ") + HALVO_VERSION + " (" + platform::kSystemName + " " + kProcessor + ")";
}

// With no arguments the loop does nothing and the default Serve with exit code 0 is returned.
CommandLine readCommandLine(const std::vector<std::string>& args, const platform::Environment& env) {
  CommandLine out;
  bool help = false, version = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else {
      // Halvo takes no paths or other words: whatever else came is a mistake,
      // and serving anyway would hide it.
      out.action = CommandLine::Action::Refuse;
      // A refusal returns at once, so later arguments, even --help, are never looked at.
      out.exitCode = 2;
      out.text = std::string(kProgram) + ": unknown option \"" + shown(a) + "\"; \"" + kProgram +
                 " --help\" lists the options.\n";
      return out;
    }
  }
  // Help is checked first, so "--version --help" prints the help.
  if (help) {
    out.action = CommandLine::Action::Print;
    out.text = helpText(env);
  } else if (version) {
    out.action = CommandLine::Action::Print;
    out.text = versionLine() + "\n";
  }
  return out;
}

}  // namespace halvo
