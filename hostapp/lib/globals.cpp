// The host's globals GLO: one for the whole process, shared by every thread.
#include "host/vordal.h"

namespace vordal {

Globals GLO;

}  // namespace vordal
