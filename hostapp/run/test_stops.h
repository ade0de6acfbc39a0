#pragma once
// The one test seam of the program: a test of kills and races holds a run
// still at a named step of its journal's part (claiming, renaming,
// publishing, renamed, published). With PLEMA_STOP_AT=publishing in its
// environment the process stops itself (SIGSTOP) there; a comma list
// (PLEMA_STOP_AT=renaming,published) stops it at each. Without the variable
// a step costs one test of a pointer. The variable is read once, at the
// first step.
namespace hostapp::run {

void stop_here_for_tests(const char* step);

}  // namespace hostapp::run
