#pragma once
// The header line that opens a document.
#include "export/run_state.h"

namespace plema {

// The header line of a document, from RP1, the period and the live row.
// False when the run must end at once: a stop message has said what failed.
[[nodiscard]] bool CreaEncabezado(RunState& s);

}  // namespace plema
