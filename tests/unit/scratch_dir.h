// Test helpers: a fresh folder removed with everything in it at the end, and
// an environment variable set for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/paths.h"
#include "platform/platform.h"
#include "util/random.h"

namespace halvo::testing {

inline void removeTree(const std::string& path) {
  std::vector<platform::DirEntry> ents;
  if (platform::readDir(path, ents, false)) {
    for (const auto& e : ents) {
      std::string p = joinPath(path, e.name);
      if (e.type == platform::EntryType::Dir) {
        removeTree(p);
      } else {
        (void)platform::removeFile(p);
      }
    }
  }
  (void)platform::removeDir(path);
}

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& base = "/tmp") {
    unsigned char r[8];
    randomBytes(r, sizeof r);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r[i]);
    path_ = joinPath(base, std::string("halvo-test-") + hex);
    EXPECT_TRUE(platform::makeDirs(path_).ok()) << path_;
  }
  ~ScratchDir() { removeTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return joinPath(path_, rel); }

 private:
  std::string path_;
};

class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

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
