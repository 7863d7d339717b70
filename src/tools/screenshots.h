// The screenshots cleaner's listing: screenshots and screen recordings in the
// usual screenshot folders and loose on the Desktop that are older than a
// number of days. The listing becomes the tools remover's allow-list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"
#include "platform/platform.h"
#include "tools/listed_item.h"

namespace halvo {

class App;

// True for a Desktop file named like a screenshot (Screenshot…, Screen shot…, Capture…, Snip…).
bool isScreenshotName(const std::string& name);

struct ScreensListing {
  std::vector<ListedItem> items;  // old enough, in discovery order
  int64_t total = 0;              // every distinct screenshot picture or video seen
  int64_t bytes = 0;              // size of the listed items
};

// The screenshot folders that are searched whole, in order.
std::vector<std::string> screenshotFolders(const platform::Environment& env);

// Lists the screenshots modified at least `days` days before nowMs; never fails.
ScreensListing listScreens(const platform::Environment& env, const platform::Volumes& vol, int64_t days, int64_t nowMs);

Reply hScreens(App& app, const Request& req);

}  // namespace halvo
