#pragma once
// The detail line of a group, and the balancing line of a split.
#include "export/run_state.h"

namespace plema {

// The detail line of the group in LOC.MCNANT with the amount w_Valor; with
// LOC.NROLIN at zero, a balancing line on the clearing account. False when
// the run must end at once: a stop message has said what failed.
[[nodiscard]] bool CreaDetalle(RunState& s);

}  // namespace plema
