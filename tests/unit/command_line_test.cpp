/*
 * Checks readCommandLine, which turns the argument list and an environment into an action (serve,
 * print or refuse), an exit code and the text to print. One table maps argument lists to their
 * action and code. The other tests pin the version line, what the help text must name, and how a
 * refusal quotes a bad argument.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using Action = CommandLine::Action;

// Only the data folder matters to these tests, so every other Environment field keeps its default.
platform::Environment envWithData(const std::string& dataDir) {
  platform::Environment env;
  env.dataDir = dataDir;
  return env;
}

TEST(CommandLineTest, EachArgumentListGetsItsAction) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    int code;
  };
  // Refusals always carry code 2 and the rest carry 0. Matching is exact and case-sensitive, so
  // "--HELP" and "-v" are refused, and a bare path or an empty argument counts as unknown too.
  const Case cases[] = {
      {{}, Action::Serve, 0},
      {{"--version"}, Action::Print, 0},
      {{"--help"}, Action::Print, 0},
      {{"-h"}, Action::Print, 0},
      {{"--version", "--help"}, Action::Print, 0},
      {{"--bogus"}, Action::Refuse, 2},
      {{"-v"}, Action::Refuse, 2},
      {{"--HELP"}, Action::Refuse, 2},
      {{"/home/me/Pictures"}, Action::Refuse, 2},
      {{""}, Action::Refuse, 2},
      // A known option does not excuse an unknown one beside it.
      {{"--help", "--bogus"}, Action::Refuse, 2},
      {{"--version", "x"}, Action::Refuse, 2},
  };
  for (const Case& c : cases) {
    // Labels a failure with at most the first two arguments, which is all any case has.
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    CommandLine cl = readCommandLine(c.args, envWithData("/d/Halvo"));
    EXPECT_EQ(cl.action, c.action) << shown;
    EXPECT_EQ(cl.exitCode, c.code) << shown;
  }
}

TEST(CommandLineTest, VersionNamesVersionAndSystem) {
  CommandLine cl = readCommandLine({"--version"}, envWithData("/d/Halvo"));
  EXPECT_EQ(cl.text, versionLine() + "\n");
  EXPECT_EQ(versionLine(), std::string("Halvo ") + HALVO_TEST_VERSION + " (" + platform::kSystemName + " x86-64)");
}

TEST(CommandLineTest, HelpNamesAddressDataFolderAndVariables) {
  CommandLine cl = readCommandLine({"--help"}, envWithData("/some where/Halvo"));
  for (const char* want : {"http://127.0.0.1:51888/", "Data folder: /some where/Halvo\n", "LOCALAPPDATA",
                           "HALVO_TEST=1", "HALVO_TEST_DRIVE", "--version"})
    EXPECT_NE(cl.text.find(want), std::string::npos) << want;
  // With an empty data folder the help says "none" instead of a path.
  EXPECT_NE(readCommandLine({"--help"}, envWithData("")).text.find("Data folder: none"), std::string::npos);
}

TEST(CommandLineTest, RefusalQuotesTheArgumentWithoutControlCharacters) {
  CommandLine cl = readCommandLine({"--bad\x1b[2J\n"}, envWithData("/d/Halvo"));
  EXPECT_EQ(cl.text.find('\x1b'), std::string::npos);
  // The escape byte and the trailing newline each become '?', so the quoted argument cannot drive
  // the terminal or split the message across lines.
  EXPECT_NE(cl.text.find("unknown option \"--bad?[2J?\""), std::string::npos) << cl.text;
  EXPECT_EQ(cl.text.back(), '\n');
  // A 5000-character argument must be shortened in the message, keeping the whole text under 400
  // bytes.
  CommandLine longOne = readCommandLine({std::string(5000, 'a')}, envWithData("/d/Halvo"));
  EXPECT_LT(longOne.text.size(), 400u);
}

}  // namespace
}  // namespace halvo
