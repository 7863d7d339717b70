// The route table: every path the server answers, with its guard, its effect
// and its handler. The project's index of the API.
#pragma once

#include "server/server.h"

namespace halvo {

RouteTable buildRoutes();

}  // namespace halvo
