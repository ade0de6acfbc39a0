#pragma once
// Runs the plema program built beside the tests, as a user would from a
// shell, and collects what it printed.
#include <string>

namespace plema_test {

struct PlemaRun {
  int status;           // the exit status; -1 when the program did not exit normally
  std::string output;   // standard output and standard error, interleaved
};

// Runs `plema ARGS`; `args` is read by the shell, so quote what needs it.
PlemaRun plema(const std::string& args);

}  // namespace plema_test
