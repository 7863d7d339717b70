// The WhatsApp cleaner's listing: the media WhatsApp keeps on this computer
// (WhatsApp Desktop's folders, "WhatsApp" folders in Documents, Pictures and
// Downloads) and WhatsApp files saved loose into the home folders, each with
// its category, the sent ones tagged, and every extra copy of a forwarded
// file marked (same size and same quick hash; the oldest is the original).
// The listing becomes the tools remover's allow-list.
//
// Runs on its request thread; hashing is sequential.
#pragma once

#include <string>
#include <vector>

#include "app/api.h"
#include "platform/platform.h"
#include "tools/listed_item.h"

namespace halvo {

class App;

// "voice", "gifs", "audio", "video", "images", "docs" or "other".
std::string waCatOf(const std::string& name);
// True when a loose file's name is one WhatsApp gives the files it saves.
bool isWaMediaName(const std::string& name);
// The WhatsApp media folders that exist: under the per-user application data
// folder (the parent of the data folder), then in the home folder.
std::vector<std::string> waRoots(const platform::Environment& env);

struct WaListing {
  std::vector<ListedItem> items;
  std::vector<std::string> roots;
};

// Lists, categorises and marks copies; never fails.
WaListing listWhatsApp(const platform::Environment& env, const platform::Volumes& vol);
// Sets `dup` on every extra copy among items of equal size and quick hash.
void markForwardedCopies(std::vector<ListedItem>& items);

Reply hWhatsApp(App& app, const Request& req);

}  // namespace halvo
