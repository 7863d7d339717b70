/*
 * Builds the server's route table, with each entry giving a path, its guard, its effect and a
 * handler. findRoute takes the first entry whose path matches the request's decoded path exactly.
 * dispatchAdmitted calls the fifth field (raw) when it is set, and otherwise runs the fourth
 * through runApi as JSON.
 */
#include "server/routes.h"

#include "dupes/recycle.h"
#include "dupes/scan_job.h"
#include "organize/apply_job.h"
#include "places/places.h"
#include "server/handoff.h"
#include "server/pic_route.h"
#include "server/shell.h"
#include "tools/backup_job.h"
#include "tools/backup_plan.h"
#include "tools/downloads.h"
#include "tools/removal.h"
#include "tools/screenshots.h"
#include "tools/whatsapp.h"
#include "undo/undo.h"

namespace halvo {

// Every route except /pic has a JSON handler and an empty raw one; /pic is the reverse.
RouteTable buildRoutes() {
  // One letter each, so that the table keeps one route to a line.
  // NOLINTBEGIN(readability-identifier-naming)
  constexpr Access H = Access::HeaderToken, P = Access::HandoffProof;
  // Only /pic checks the token in its query parameter t; requests on such routes do not call
  // app.touch.
  constexpr Access Q = Access::QueryToken;
  // runApi refuses C routes with 400 while file operations are closing; R routes still run.
  constexpr Effect R = Effect::Reads, C = Effect::ChangesFiles;
  // NOLINTEND(readability-identifier-naming)
  return {
      {"/api/ping", H, R, hPing, {}},
      {"/api/places", H, R, hPlaces, {}},
      {"/api/list", H, R, hList, {}},
      {"/api/scan/start", H, R, hScanStart, {}},
      {"/api/scan/status", H, R, hScanStatus, {}},
      {"/api/scan/groups", H, R, hScanGroups, {}},
      {"/api/scan/cancel", H, R, hScanCancel, {}},
      {"/api/recycle", H, C, hRecycle, {}},
      {"/api/undo", H, C, hUndo, {}},
      {"/api/batch/status", H, R, hBatchStatus, {}},
      {"/api/organize/preview", H, R, hOrgPreview, {}},
      {"/api/organize/apply", H, C, hOrgApply, {}},
      {"/api/organize/status", H, R, hOrgStatus, {}},
      {"/api/reveal", H, R, hReveal, {}},
      {"/api/quit", H, R, hQuit, {}},
      {"/api/v12/downloads/preview", H, R, hDownloadsPreview, {}},
      {"/api/v12/downloads/apply", H, C, hDownloadsApply, {}},
      {"/api/v12/whatsapp", H, R, hWhatsApp, {}},
      {"/api/v12/screens", H, R, hScreens, {}},
      {"/api/v12/recycle", H, C, hToolRecycle, {}},
      {kHandoffPath, P, R, hHandoff, {}},
      {"/api/v12/drives", H, R, hToolDrives, {}},
      {"/api/v12/backup/plan", H, R, hBackupPlan, {}},
      {"/api/v12/backup/start", H, C, hBackupStart, {}},
      {"/api/v12/backup/status", H, R, hBackupStatus, {}},
      {"/api/v12/backup/cancel", H, R, hBackupCancel, {}},
      {"/pic", Q, R, {}, hPic},
  };
}

}  // namespace halvo
