#include "app/routes.h"

#include "app/shell.h"
#include "dupes/recycle.h"
#include "dupes/scan_job.h"
#include "places/places.h"
#include "undo/journal.h"

namespace halvo {

RouteTable buildRoutes() {
  RouteTable t;
  t.api = {
      {"/api/ping", hPing},
      {"/api/places", hPlaces},
      {"/api/list", hList},
      {"/api/scan/start", hScanStart},
      {"/api/scan/status", hScanStatus},
      {"/api/scan/cancel", hScanCancel},
      {"/api/recycle", hRecycle},
      {"/api/undo", hUndo},
      {"/api/reveal", hReveal},
      {"/api/quit", hQuit},
  };
  return t;
}

}  // namespace halvo
