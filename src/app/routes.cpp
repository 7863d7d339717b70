#include "app/routes.h"

#include "app/shell.h"
#include "places/places.h"
#include "undo/journal.h"

namespace halvo {

RouteTable buildRoutes() {
  RouteTable t;
  t.api = {
      {"/api/ping", hPing},
      {"/api/places", hPlaces},
      {"/api/list", hList},
      {"/api/undo", hUndo},
      {"/api/reveal", hReveal},
      {"/api/quit", hQuit},
  };
  return t;
}

}  // namespace halvo
