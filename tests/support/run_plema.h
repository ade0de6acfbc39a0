#pragma once
// Runs the real plema program with an argument list (no shell between, so
// quotes and blanks reach it as they are) and collects what it printed.
#include <string>
#include <vector>

namespace plema_test {

struct PlemaRun {
  int status = -1;        // the exit status; -1 when it did not exit normally
  std::string out, err;   // standard output and standard error (both, on a terminal)
};

// Standard output and standard error are pipes of their own.
PlemaRun run_plema(const std::vector<std::string>& args);

// Standard output and standard error are one terminal (a pseudo-terminal).
PlemaRun run_plema_on_terminal(const std::vector<std::string>& args);

}  // namespace plema_test
