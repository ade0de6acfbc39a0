#include "hostapp/run/host_run.h"

#include <filesystem>
#include <string_view>

#include "hostapp/run/outcome.h"
#include "hostapp/run/host_database.h"
#include "hostapp/run/interruption.h"
#include "hostapp/lib/host_setup.h"
#include "platform/linefile.h"
#include "platform/text.h"

namespace hostapp::run {
namespace {

// Whether two names stand for one file: the same name once links are followed
// and the folder resolved (also for names that do not exist yet), or the
// same file under two hard links.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return platform::resolved_path(a) == platform::resolved_path(b) ||
         std::filesystem::equivalent(a, b, ec);
}

// An SQLite database is a file like any other, with companions that SQLite
// makes and deletes beside it: an output or trace file that is one of them,
// in whatever spelling, would be overwritten or deleted under the database.
void refuse_database_file(const std::string& db, std::string_view file, const char* option) {
  if (is_server_uri(db) || file.empty()) return;
  const std::string name(file);
  const std::string resolved_db = platform::resolved_path(db);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (same_file(name, db + suffix) || same_file(name, resolved_db + suffix))
      throw UsageError(std::string(option) + " names the host database" +
                       (*suffix ? std::string("'s file ") + db + suffix : std::string(" ") + db) +
                       ": give another file");
  }
}

// Trace lines are written as they come; sent to the interface file they
// would stand among the lines the ERP loads. A device (/dev/null) takes both.
void refuse_trace_into_output(std::string_view out, const std::string& trace) {
  namespace fs = std::filesystem;
  if (out.empty() || trace.empty()) return;
  std::error_code ec;
  const fs::file_status status = fs::status(std::string(out), ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return;
  if (same_file(std::string(out), trace))
    throw UsageError("--trace-file names the interface file " + trace + ": give another file");
}

}  // namespace

void refuse_unsafe_files(const std::string& db, std::string_view out, const std::string& trace) {
  refuse_database_file(db, out, "--out");
  refuse_database_file(db, trace, "--trace-file");
  refuse_trace_into_output(out, trace);
}

HostRun::HostRun(const std::string& db, const WindowOptions& o)
    : checked_((watch_signals(), open_host_database(db))) {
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

}  // namespace hostapp::run
