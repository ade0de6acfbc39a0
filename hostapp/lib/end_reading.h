#pragma once
// The end of a run's reading of the movements.

namespace hostapp {

// Ends the calling thread's reading of the movements: the statement in hand
// and the snapshot it reads, so that an SQLite file takes the writes of
// other connections of the same thread. For a run whose rows are all read.
void end_reading();

}  // namespace hostapp
