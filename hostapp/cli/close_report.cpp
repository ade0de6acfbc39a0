/*
 * Makes the close report page of one published file over a connection opened for that call, and
 * boils the result down to a line and a JSON object. A std::exception on the way is caught and
 * told in both.
 */
#include "hostapp/cli/close_report.h"

#include <memory>

#include "hostapp/cli/version.h"
#include "hostapp/lib/escape.h"
#include "hostapp/report/report.h"
#include "hostapp/run/host_database.h"

namespace hostapp::cli {

CloseReport write_close_report(const std::string& db, const std::string& file, const std::string& page,
                               const journal::Entry& run) {
  CloseReport out;
  try {
    const auto payroll = run::connect_to(db, false);
    report::Request request;
    request.file = file;
    request.html = page;
    request.db = db;
    request.payroll = payroll.get();
    request.run = run;
    const std::string version = version_text();
    request.version = version.substr(0, version.find('\n'));
    request.numbers = report::environment_number_style();
    const report::Result r = report::make_report(request);
    // Set only once make_report() has returned, so any exception before it leaves written and ok
    // false.
    out.written = true;
    out.ok = r.ok();
    out.line = "report: " + r.verdict_line + " (" + page + ")";
    if (!r.warning.empty()) out.line += "; warning: " + r.warning;
    out.json = Json{{"page", page}, {"verdict_line", r.verdict_line}, {"ok", r.ok()}};
  } catch (const std::exception& e) {
    out.line = std::string("the close report was not written: ") + e.what();
    out.json = Json{{"page", page}, {"error", e.what()}};
  }
  // Both endings pass here; out.json keeps the unfiltered text.
  out.line = terminal_text(out.line);
  return out;
}

}  // namespace hostapp::cli
