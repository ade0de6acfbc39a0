#pragma once
// The export run and the per-thread output file.
#include <cstdint>

#include "export/run_state.h"

namespace plema {

// Sets up the calling thread's instance of the output file ARC. Called once
// per thread, by the procedure's thread set-up.
void SetupARC();
bool ARCIsSetUp();

// One export run: selects the voucher's movements of the entered period and
// writes the interface file, ending with "FIN DEL PROCESO" (or a stop message
// that says what failed). Runs on the calling thread until it is done.
void ProcesaArchivo(RunState& s);

// The stop message of a failed host table operation: the data library's
// error text, the table's name, the driver's message.
void StopTable(const char* table);

// True when a keyed read's status is a failed read rather than a found row
// or a missing one; the failure has then been told with StopTable.
[[nodiscard]] bool KeyedReadFailed(std::uint8_t status, const char* table);

}  // namespace plema
