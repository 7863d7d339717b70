// Windows reads small files one after the other: it has no batched
// open-read-close the way io_uring chains them.
#include "platform/whole_read.h"

namespace halvo::platform {

std::unique_ptr<WholeReader> makeWholeReader(unsigned, bool) { return makePlainWholeReader(); }

}  // namespace halvo::platform
