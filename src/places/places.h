// The places list (drives and home folders), folder listing and reveal routes.
// All are read-only queries of the system and share no state.
#pragma once

#include "app/api.h"

namespace halvo {

Reply hPlaces(const Request& req);
Reply hList(const Request& req);
Reply hReveal(const Request& req);

// The drives as places, in the platform's order.
Json drivePlaces();

}  // namespace halvo
