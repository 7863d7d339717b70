// Whether a backup is planning or copying (the idle watchdog waits for it).
#pragma once

namespace halvo {

bool backupRunning();

}  // namespace halvo
