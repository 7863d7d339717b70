/*
 * Builds the subsystems from the configuration and records the time of the last page contact under
 * its own lock.
 */
#include "app/app.h"

#include "pictures/pic_cache.h"

namespace halvo {

// volumes_ and journal_ read cfg_ after the move; that works only because cfg_ is declared, and so
// built, before them.
App::App(Config cfg)
    : cfg_(std::move(cfg)),
      volumes_({cfg_.env.testDrive, cfg_.env.trashHome, cfg_.env.dataDir}),
      journal_(cfg_.env.dataDir),
      picCache_(std::make_unique<PicCache>(cfg_.env.dataDir)),
      lastContact_(platform::nowMillis()) {}

void App::touch() {
  int64_t now = platform::nowMillis();
  Lock lk(contactMu_);
  lastContact_ = now;
}

App::~App() = default;

int64_t App::lastContact() const {
  Lock lk(contactMu_);
  return lastContact_;
}

}  // namespace halvo
