/*
 * Maps each path to its access rule, its effect and its handler. The short aliases keep each row
 * on one line.
 */
#include "app/routes.h"

#include "app/handoff.h"
#include "app/shell.h"
#include "dupes/recycle.h"
#include "dupes/scan_job.h"
#include "pictures/pic_route.h"
#include "places/places.h"
#include "undo/undo.h"

namespace halvo {

RouteTable buildRoutes() {
  constexpr Access H = Access::HeaderToken, P = Access::HandoffProof;
  constexpr Access Q = Access::QueryToken;
  constexpr Effect R = Effect::Reads, C = Effect::ChangesFiles;
  // Only recycle and undo are marked as changing files. /pic alone uses the query token and fills
  // the second handler slot instead of the first.
  return {
      {"/api/ping", H, R, hPing, {}},
      {"/api/places", H, R, hPlaces, {}},
      {"/api/list", H, R, hList, {}},
      {"/api/scan/start", H, R, hScanStart, {}},
      {"/api/scan/status", H, R, hScanStatus, {}},
      {"/api/scan/cancel", H, R, hScanCancel, {}},
      {"/api/recycle", H, C, hRecycle, {}},
      {"/api/undo", H, C, hUndo, {}},
      {"/api/reveal", H, R, hReveal, {}},
      {"/api/quit", H, R, hQuit, {}},
      {kHandoffPath, P, R, hHandoff, {}},
      {"/pic", Q, R, {}, hPic},
  };
}

}  // namespace halvo
