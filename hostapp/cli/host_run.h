#pragma once
// The host made ready for one call of the module's procedure with the
// parameters of the command line, shared by the commands that run the
// window (export, gui).
#include <memory>
#include <string>

#include "hostapp/cli/window_options.h"
#include "hostapp/db/connection.h"
#include "hostapp/cli/module_loader.h"

namespace hostapp::cli {

class HostRun {
 public:
  // Checks the database and names it for the procedure's thread, loads the
  // module, applies the options and opens the trace file. Throws what
  // open_host_database throws, ModuleError, and UsageError for a trace file
  // that cannot be opened or an output or trace file that is the database.
  HostRun(const std::string& db, const WindowOptions& o);
  // Closes the trace file and the calling thread's connection.
  ~HostRun();
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  Module::Procedure procedure() const { return module_.procedure(); }

 private:
  std::unique_ptr<Connection> checked_;   // the check's connection, closed at once
  Module module_;
};

}  // namespace hostapp::cli
