// Helpers of the trash and mover tests: file text in and out and shell quoting,
// over the shared temp folder and environment guard of test_util.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "test_util.h"
#include "util/paths.h"

namespace halvo::testing {

using ScratchDir = test::TempDir;
using test::EnvVar;
inline void removeTree(const std::string& path) { test::TempDir::removeTree(path); }

// Writes a whole file, creating or emptying it.
inline void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::makeDirs(dirOf(path)).ok()) << path;
  auto f = platform::File::createTruncate(path);
  ASSERT_TRUE(f.ok()) << f.err.text();
  ASSERT_TRUE(f.value.writeAll(text.data(), text.size()).ok());
  ASSERT_TRUE(f.value.close().ok());
}

inline std::string readText(const std::string& path) {
  auto r = platform::readFile(path);
  return r.ok() ? r.value : std::string("<unreadable>");
}

// Single-quotes a word for the shell.
inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace halvo::testing
