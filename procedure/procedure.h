#pragma once
// The export procedure: one call builds its working state, opens the host
// tables and the parameter window, runs the window until it closes, and
// leaves its response in the host's GLOBALRESPONSE (1 completed, 2 cancelled
// or nothing chosen).
#include <cstdint>

namespace plema {

// The whole procedure, on the calling thread. A failure of the module itself
// (out of memory, a missing window description) is reported as a stop message
// and the call returns with the response 2.
void PLEMA();

// Reports the exception being handled as a stop message. Only inside a catch.
void ReportFailure() noexcept;

// The calling thread's set-up flag: 0 not set up, -1 set-up under way, 1 set
// up. A call that finds it negative reports the runtime error 411 and returns
// with the response 2, leaving the flag as it is.
std::int32_t& ThreadSetupFlag();

}  // namespace plema
