// plema report FILE [--db DB] [--html OUT.html] [--json]: the close report
// of an interface file, reconciled with the payroll when the database is
// given.
#include <cstdio>
#include <iostream>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/version.h"
#include "hostapp/lib/escape.h"
#include "hostapp/report/report.h"

namespace hostapp::cli {

using hostapp::run::open_host_database;

namespace {

// Filled by the command line parser. An empty string means the option was not given, and
// run_report branches on that.
struct Options {
  std::string file, html, db, locale;
  bool json = false;
};

// Wrong usage is refused before the database is opened or the file read. From then on a failure
// leaves as CommandFailure, and a report that was made sets the exit status by its verdict.
int run_report(const Options& o) {
  // Either output is enough and both may be asked for; with both, standard output carries the JSON
  // object alone.
  if (o.html.empty() && !o.json) throw UsageError("name the page with --html OUT.html, or ask for --json");
  const auto numbers = o.locale.empty() ? report::environment_number_style() : report::number_style(o.locale);
  if (!numbers)
    throw UsageError("--locale " + terminal_text(o.locale) + " is not one plema writes numbers for: give es-CO "
                     "(1.234.567,89) or en (1,234,567.89)");
  // Stays null without --db. The request borrows the raw pointer, so this owner must outlive the
  // make_report call.
  std::unique_ptr<Connection> payroll;
  if (!o.db.empty()) payroll = open_host_database(o.db);
  report::Request request;
  request.file = o.file;
  request.html = o.html;
  request.db = o.db;
  request.payroll = payroll.get();
  // Only the first line of the version text: "a\nb" gives "a", and a text without a newline is
  // taken whole, since find then returns npos.
  request.version = version_text().substr(0, version_text().find('\n'));
  request.numbers = *numbers;
  report::Result result;
  try {
    result = report::make_report(request);
  } catch (const DatabaseError& e) {
    throw CommandFailure(std::string("cannot read the journal or the movements: ") + e.what());
  } catch (const std::runtime_error& e) {
    throw CommandFailure(e.what());
  }
  // Goes to standard error so that standard output stays one JSON object under --json; it does not
  // change the exit status.
  if (!result.warning.empty()) std::cerr << "plema report: warning: " << terminal_text(result.warning) << "\n";
  if (o.json) {
    print_json(report::result_json(result));
  } else {
    // Reached only with a page name, as the first check refuses a line with neither --html nor
    // --json.
    std::cout << terminal_text(result.verdict_line) << "\n";
    std::cerr << "wrote the report of " << terminal_text(o.file) << " to " << terminal_text(o.html) << "\n";
  }
  return result.ok() ? kExitOk : kExitFailed;
}

// Files::None although a page is written: that trait is about interface files, and this command
// only reads one.
PLEMA_COMMAND command{
    "report",
    "write the close report of an interface file as one HTML page, reconciled with the payroll "
    "with --db (exit 0 ready and reconciled, 1 not)",
    Files::None, JsonOption::Outcome,
    [](CLI::App& sub) -> std::function<int()> {
      // The parser writes into these fields after this function has returned, so the returned
      // closure shares ownership to keep them alive.
      auto o = std::make_shared<Options>();
      sub.add_option("FILE", o->file, "the interface file")->required()->option_text("REQUIRED");
      sub.add_option("--html", o->html, "write the page to this file (replaced whole, never half written)")
          ->option_text("OUT.html");
      // Not add_db_option, which would make the database required and take it from PLEMA_DB; here
      // leaving it out means a report without reconciliation.
      sub.add_option("--db", o->db,
                     "the host database: which recorded export left the file, and the reconciliation of "
                     "the file with that export's movements")
          ->option_text("DB");
      sub.add_flag("--json", o->json, "print the verdict and the counts as one JSON object");
      sub.add_option("--locale", o->locale,
                     "write the page's numbers as this locale does: es-CO for 1.234.567,89, en for "
                     "1,234,567.89 (default: as LC_ALL, LC_NUMERIC or LANG names it)")
          ->option_text("LOCALE");
      sub.footer(
          "The page opens with the verdict on the whole file (ready for the ERP; do not load: why; not "
          "reconciled: why) and what to do, then the export and the reconciliation (with --db), a chart "
          "of debits and credits per document part, the totals per account and per cost object, the "
          "document parts and the problems. Each detail line's group net, rounded to whole pesos, is what "
          "the line must carry: that rounding is shown apart, and any other difference is real.");
      return [o] { return run_report(*o); };
    }};

}  // namespace
}  // namespace hostapp::cli
