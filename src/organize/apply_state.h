// Whether an organize apply job exists and has not finished. The busy test
// and the undo route consult it.
#pragma once

namespace halvo {

bool organizeApplyUnfinished();

}  // namespace halvo
