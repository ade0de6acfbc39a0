#include "hostapp/cli/host_run.h"

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/host.h"

namespace hostapp::cli {

HostRun::HostRun(const std::string& db, const WindowOptions& o) : checked_(open_host_database(db)) {
  checked_.reset();   // the procedure's thread connects itself
  set_database(db);
  apply_host_options(o);
  if (!o.trace_file.empty()) {
    std::string error;
    if (!open_trace_file(o.trace_file, &error)) throw UsageError(error);   // names the file and why
  }
}

HostRun::~HostRun() {
  close_trace_file();
  disconnect();
}

}  // namespace hostapp::cli
