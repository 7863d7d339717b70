// The route table: every path the server answers, with its handler.
#pragma once

#include "app/server.h"

namespace halvo {

RouteTable buildRoutes();

}  // namespace halvo
