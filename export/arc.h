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
// empties it when GLO.BORRA is "S", creates it when it does not exist yet, and
// opens it for this run, writing denied to every other opener.
[[nodiscard]] bool PrepareARC();

// Copies RTX into ARC.LINE1, traces it, appends it when it is not blank and
// clears RTX. False when the append failed.
[[nodiscard]] bool grab_arc(RunState& s);

// Closes the file. A failure is told only when `report` is set (a failure
// already told is not told twice).
bool CloseARC(bool report);

}  // namespace plema
