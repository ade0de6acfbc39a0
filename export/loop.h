#pragma once
// The control-break loop over the rows of a run, and the end of the run.
#include "export/run_state.h"

namespace plema {

// The control-break loop over the primed selection and the end of the run.
void RecorreMovimientos(RunState& s);

// The end of a run: closes the file and sets GLO.TREG to 0; a run that went
// through (`completed`, and the file closed) ends with "FIN DEL PROCESO". The
// lines written so far stay in every case.
void TerminaProceso(bool completed);

}  // namespace plema
