// The places list (drives and home folders), folder listing and reveal routes.
// All are read-only queries of the system and share no state.
#pragma once

#include "app/api.h"
#include "platform/platform.h"

namespace halvo {

Reply hPlaces(App& app, const Request& req);
Reply hList(App& app, const Request& req);
Reply hReveal(App& app, const Request& req);

// The drives as places, in the platform's order.
Json drivePlaces(const platform::Volumes& volumes);

}  // namespace halvo
