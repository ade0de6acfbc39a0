#pragma once
// The routines of one export run. They share the run's state directly. The
// ones that answer bool answer false when the run must end at once: a stop
// message has then said what failed.
#include "export/run_state.h"

namespace plema {

// Reads the next row of the selection into the live MCN row. A row: its keys
// are in RP0, LOC.REGTXT and GLO.TREG have advanced and the window has been
// redisplayed. No row: Done is 1 and nothing else changed; a failed read
// (as opposed to the end of the rows) is told and answers false.
[[nodiscard]] bool LeeMCN(RunState& s);

// Opens a new group at the live row: RP1 takes its keys, w_Valor is 0.0.
void GuardaRompimiento(RunState& s);

// The header line of a document, from RP1, the period and the live row.
[[nodiscard]] bool CreaEncabezado(RunState& s);

// The detail line of the group in LOC.MCNANT with the amount w_Valor; with
// LOC.NROLIN at zero, a balancing line on the clearing account.
[[nodiscard]] bool CreaDetalle(RunState& s);

// The control-break loop over the primed selection and the end of the run.
void RecorreMovimientos(RunState& s);

// The end of a run: closes the file and sets GLO.TREG to 0; a run that went
// through (`completed`, and the file closed) ends with "FIN DEL PROCESO". The
// lines written so far stay in every case.
void TerminaProceso(bool completed);

}  // namespace plema
