#pragma once
// The start of an export run and the read-ahead: the row count, the file,
// the statement, the priming read, and one row read with its break keys;
// and the stop message of a failed host table operation.
#include <cstdint>

#include "export/run_state.h"

namespace plema {

// One export run: selects the voucher's movements of the entered period and
// writes the interface file, ending with "FIN DEL PROCESO" (or a stop message
// that says what failed). Runs on the calling thread until it is done.
void ProcesaArchivo(RunState& s);

// Reads the next row of the selection into the live MCN row. A row: its keys
// are in RP0, LOC.REGTXT and GLO.TREG have advanced and the window has been
// redisplayed. No row: Done is 1 and nothing else changed; a failed read
// (as opposed to the end of the rows) is told and answers false.
[[nodiscard]] bool LeeMCN(RunState& s);

// Opens a new group at the live row: RP1 takes its keys, w_Valor is 0.0.
void GuardaRompimiento(RunState& s);

// The stop message of a failed host table operation: the data library's
// error text, the table's name, the driver's message.
void StopTable(const char* table);

// True when a keyed read's status is a failed read rather than a found row
// or a missing one; the failure has then been told with StopTable.
[[nodiscard]] bool KeyedReadFailed(std::uint8_t status, const char* table);

}  // namespace plema
