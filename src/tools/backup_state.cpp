#include "tools/backup_state.h"

namespace halvo {

// The backup job is not part of this build yet, so nothing can be running.
bool backupRunning() { return false; }

}  // namespace halvo
