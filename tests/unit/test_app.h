// An App for unit tests, built on a fresh temporary folder: its own data
// folder, home and home trash, and (when asked) a stand-in test drive. No
// environment variable is read or changed.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "test_util.h"

namespace halvo::test {

// The environment of a test App rooted at `root`.
inline platform::Environment testEnv(const std::string& root, const std::string& testDrive = {}) {
  platform::Environment env;
  env.home = root + "/home";
  env.dataDir = root + "/data/Halvo";
  env.trashHome = root + "/home/.local/share/Trash";
  env.testDrive = testDrive;
  env.testMode = true;
  TempDir::makeDirs(env.home);
  TempDir::makeDirs(env.dataDir + "/undo");
  return env;
}

class TestApp {
 public:
  // testDriveRel: a folder inside the temp folder that stands in for a
  // removable drive ("" for none).
  explicit TestApp(const std::string& testDriveRel = {}) {
    Config cfg;
    cfg.env = testEnv(dir_.path(), testDriveRel.empty() ? std::string() : dir_.dir(testDriveRel));
    cfg.token = "test";
    app_ = std::make_unique<App>(std::move(cfg));
  }
  App& operator*() const { return *app_; }
  App* operator->() const { return app_.get(); }
  App& app() { return *app_; }
  const TempDir& dir() const { return dir_; }
  const std::string& dataDir() const { return app_->dataDir(); }
  const std::string& trashHome() const { return app_->env().trashHome; }

 private:
  TempDir dir_;
  std::unique_ptr<App> app_;
};

}  // namespace halvo::test
