#include "hostapp/cli/host_run.h"

#include <filesystem>
#include <string_view>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/lib/host_setup.h"
#include "platform/text.h"

namespace hostapp::cli {
namespace {

// An SQLite database is a file like any other: an output or trace file that
// is that very file, in whatever spelling, would overwrite it while it is read.
void refuse_database_file(const std::string& db, std::string_view file, const char* option) {
  if (is_server_uri(db) || file.empty()) return;
  std::error_code ec;
  if (std::filesystem::equivalent(db, file, ec))
    throw UsageError(std::string(option) + " names the host database " + std::string(file) +
                     ": give another file");
}

// Trace lines are written as they come; sent to the interface file they
// would stand among the lines the ERP loads. A device (/dev/null) takes both.
void refuse_trace_into_output(std::string_view out, const std::string& trace) {
  namespace fs = std::filesystem;
  if (out.empty() || trace.empty()) return;
  const fs::path o{std::string(out)}, t{trace};
  std::error_code ec;
  const fs::file_status status = fs::status(o, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return;
  std::error_code e1, e2, e3;
  const fs::path a = fs::weakly_canonical(o, e1), b = fs::weakly_canonical(t, e2);
  if ((!e1 && !e2 && a == b) || fs::equivalent(o, t, e3))
    throw UsageError("--trace-file names the interface file " + trace + ": give another file");
}

}  // namespace

HostRun::HostRun(const std::string& db, const WindowOptions& o) : checked_(open_host_database(db)) {
  checked_.reset();   // the procedure's thread connects itself
  refuse_database_file(db, platform::clip(o.out), "--out");   // the module cuts trailing blanks
  refuse_database_file(db, o.trace_file, "--trace-file");
  refuse_trace_into_output(platform::clip(o.out), o.trace_file);
  set_database(db);
  apply_host_options(o);
  if (!o.trace_file.empty()) {
    try {
      open_trace_file(o.trace_file);
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());   // names the file and why
    }
  }
}

HostRun::~HostRun() {
  close_trace_file();
  disconnect();
}

}  // namespace hostapp::cli
