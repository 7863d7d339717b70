#include "organize/apply_state.h"

namespace halvo {

// The organize apply job is not part of this build yet, so none can be running.
bool organizeApplyUnfinished() { return false; }

}  // namespace halvo
