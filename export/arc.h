#pragma once
// The output file ARC of the calling thread and its record ARC.LINE1.
//
// Every failure of the file is told with a stop message that names the file
// and the system's reason; the functions then answer false and the run ends
// without its closing message.
#include <string_view>

#include "export/run_state.h"

namespace plema {

// Sets up the calling thread's instance of the output file ARC. Called once
// per thread, by the procedure's thread set-up.
void SetupARC();
bool ARCIsSetUp();

// Names the file after GLO.INPUT (trailing blanks removed, held whole),
// starts it empty when GLO.BORRA is "S" or when it does not exist yet, else
// after its old lines, writing denied to every other opener. The name keeps
// its old content until CloseARC publishes the whole new file. Tells the
// host (vordal::FileNameTaken) as soon as both globals are read, before the
// file is touched; the run reads neither again.
[[nodiscard]] bool PrepareARC();

// Copies RTX into ARC.LINE1, traces it, appends it when it is not blank and
// clears RTX. False when the append failed.
[[nodiscard]] bool grab_arc(RunState& s);

// Closes the file. With `report` set (the run completed) the file is
// published and a failure told; without it (a failure already told) the file
// is dropped and the name keeps its old content.
bool CloseARC(bool report);

}  // namespace plema
