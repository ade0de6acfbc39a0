#pragma once
// The host made ready for one call of the module's procedure with the
// parameters of the command line, shared by the commands that run the
// window (export, gui).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostapp/run/window_options.h"
#include "hostapp/db/connection.h"
#include "hostapp/run/module_loader.h"

namespace hostapp::run {

// Refuses early, with UsageError, what the export and the trace file would
// refuse when they open their files: an output or trace file that is one of
// the guarded files (the SQLite database and its companions, once
// set_database() named it), and an output that is the trace file or whose
// temporary file is.
void refuse_unsafe_files(std::string_view out, const std::string& trace);

class HostRun {
 public:
  // Checks the database and names it for the procedure's thread, loads the
  // module, applies the options and opens the trace file (only when the
  // trace setting is on: else a warning, and no file). Throws what
  // open_host_database throws, ModuleError, and UsageError for a trace file
  // that cannot be opened or an output or trace file that is the database.
  HostRun(const std::string& db, const WindowOptions& o);
  // Closes the trace file and the calling thread's connection.
  ~HostRun();
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  Module::Procedure procedure() const { return module_.procedure(); }
  // The warnings about the options, as printed on standard error.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::vector<std::string> warnings_;
  std::unique_ptr<Connection> checked_;   // the check's connection, closed at once
  Module module_;
};

}  // namespace hostapp::run
