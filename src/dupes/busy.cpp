#include "dupes/busy.h"

namespace halvo {

// No background job exists yet in this build.
bool busy() { return false; }

}  // namespace halvo
