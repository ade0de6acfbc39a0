/*
 * Builds one shell command, reads the pipe until the program closes its output, and only then
 * calls pclose, which waits for it and yields the exit status.
 */
#include "hostapp/support/run_plema.h"

#include <sys/wait.h>

#include <cstdio>

namespace plema_test {

PlemaRun plema(const std::string& args) {
  const std::string command = std::string(PLEMA_BIN_DIR) + "/plema " + args + " 2>&1";
  PlemaRun run{-1, {}};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace plema_test
