// Whether a scan or an organize apply job is working: consulted by the scan
// start, Downloads sort and the idle watchdog.
#pragma once

namespace halvo {

bool busy();

}  // namespace halvo
