// The host's globals GLO: one for the whole process, shared by every thread.
#include "host/vordal.h"
#include "hostapp/lib/thread_data.h"

namespace vordal {

Globals GLO;

void FileNameTaken() { hostapp::tell(hostapp::RunStep::FileNameTaken); }

}  // namespace vordal
