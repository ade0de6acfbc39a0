#pragma once
// The start of a run's state, taken before the run reads anything.

namespace hostapp {

// Takes the calling thread's run state now, before the run reads its
// settings and its period, so that they and the movements read one state
// of the database; what the host read before (its settings) is read again
// in it. A difference or a failure stops the run at its first read, with
// the reason. Without it the state is taken when the movements are counted,
// and the settings and the period the window read are read again then.
void begin_run_state();

}  // namespace hostapp
