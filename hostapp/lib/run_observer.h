#pragma once
// What the data library tells a run about its steps, for the host that
// started it.
#include <functional>

namespace hostapp {

// What the data library tells the calling thread's run about its steps: the
// count of the movements starts and has ended (it waits on the database,
// maybe before the run has taken its output file's name), and the run has
// taken its copy of GLO.INPUT and GLO.BORRA and reads them no more
// (vordal::FileNameTaken). For a host that runs several windows at once and
// lets one at a time hold what they share. Without an observer (the
// default) nothing is told.
enum class RunStep { CountStarts, CountEnded, FileNameTaken };
void set_run_observer(std::function<void(RunStep)> observer);

}  // namespace hostapp
