/*
 * Readies the process for one procedure call in a fixed order: signals, database check, module,
 * database name, file refusals, options, and the trace file last. The database is named before the
 * refusals because they compare files against it.
 */
#include "hostapp/run/host_run.h"

#include <string_view>
#include <vector>

#include "hostapp/run/outcome.h"
#include "hostapp/run/host_database.h"
#include "hostapp/run/interruption.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/host_setup.h"
#include "platform/file_names.h"
#include "platform/text.h"

namespace hostapp::run {

void refuse_unsafe_files(std::string_view out, const std::string& trace) {
  if (const std::string why = platform::trace_refusal(trace); !why.empty())
    throw UsageError("the trace file " + terminal_text(trace) + ": " + why + ": give another file");
  if (out.empty()) return;
  std::vector<platform::NamedFile> also;
  if (!trace.empty()) also.push_back({trace, "the trace file " + trace, true});
  const std::string name(out);
  if (const std::string why = platform::output_refusal(name, also); !why.empty())
    throw UsageError("the output file " + terminal_text(name) + ": " + why + ": give another file");
}

// Members initialize in declaration order, so a failed database check throws before module_ is
// loaded. The comma operator puts watch_signals() ahead of the database work, as it must come
// before anything slow.
HostRun::HostRun(const std::string& db, const WindowOptions& o)
    : checked_((watch_signals(), open_host_database(db))) {
  checked_.reset();   // the procedure's thread connects itself
  set_database(db);
  refuse_unsafe_files(platform::clip(o.out), o.trace_file);   // the module cuts trailing blanks
  warnings_ = apply_host_options(o);
  if (o.trace_file.empty()) return;
  // A non-empty answer says why the trace is off; the run then goes on without a file.
  if (std::string off = trace_off("--trace-file", o.trace_file); !off.empty()) {
    note_warning(warnings_, std::move(off));
  } else {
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
