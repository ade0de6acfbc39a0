#pragma once
// ExportState: the working state of one call of the procedure. The export's
// part (parameters, break keys, totals, counters, saved row, line record) is
// the RunState the export routines share; the procedure adds the window's
// part. Nothing of it survives the call.
#include <cstdint>
#include <memory>

#include "export/run_state.h"
#include "platform/window.h"

namespace plema {

struct ExportState {
  std::int32_t WindowInitialized = 0;   // 1 once the first open or focus event is handled
  std::int32_t FilesOpened = 0;         // 1 once the host tables are open
  std::int32_t ForceRefresh = 0;        // set on focus and after a lookup, cleared by a redisplay
  RunState run;                         // PERIODO.ANO_CONT, PERIODO.MES_CONT, LOC.*, RP0, RP1, TOT, ...
  std::int32_t LocalResponse = 0;       // the response handed back to the host
  std::unique_ptr<platform::Window> window;
  std::int32_t WindowOpened = 0;        // 1 once the window is open
  // 1 while the CPC buffer holds the period its key names, as a lookup (a
  // read by key, or the browser's choice) left it; "Aceptar" needs it.
  std::int32_t PeriodHeld = 0;
};

}  // namespace plema
