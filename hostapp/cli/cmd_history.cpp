// plema history: the journal of exports as a table, newest first.
#include <fmt/format.h>

#include <iostream>
#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/translate.h"
#include "hostapp/journal/journal.h"
#include "hostapp/run/interruption.h"

namespace hostapp::cli {

using hostapp::run::Interruption;
using hostapp::run::InterruptionStep;
using hostapp::run::open_host_database;

namespace {

// Filled by the command-line parser and then read by run_history; the filter goes to the journal
// as parsed, except that its limit is raised by one there to detect a cut list.
struct Options {
  std::string db;
  journal::Filter filter;
  bool json = false;
};

// The tests run in this order because an unfinished row has no result to judge yet. A failed run
// falls through to its stored outcome, even with no lines written; the remark on zero lines is for
// completed runs only.
std::string outcome_of(const journal::Entry& e) {
  if (e.unfinished()) return _("(unfinished: the run was killed or is still running)");
  // A run that ended well but wrote nothing is no export (--once does not
  // count it): said so, as a mistyped voucher looks just like it.
  if (e.completed() && e.lines_written == 0) return e.outcome + _(" (no lines written: no export)");
  return e.outcome;
}

// What the run did to its file: only a run that ended well erased it or
// appended to it; of any other the row tells what it was asked to do.
std::string file_words(const journal::Entry& e) {
  if (e.completed()) return e.erase ? _("erased and wrote ") : _("appended to ");
  return e.erase ? _("(asked to erase, so not erased) ") : _("(asked to append) ");
}

using Reports = std::map<std::int64_t, std::string>;   // the close report's page of an export

// The table's columns: the heading, the least width, and whether the
// column is right-aligned (the numbers). A heading longer than the width
// in the user's language widens its column.
struct Column {
  // Kept untranslated, since the table is a compile-time constant: N_ marks the text and
  // print_table translates it when it runs.
  const char* heading;
  std::size_t width;
  bool right;
};
// The order here is the order in which print_table fills its cells, so a column added or moved
// must change in both places. The last column has width 0 because table_line never pads it.
constexpr std::array kColumns{
    Column{N_("id"), 5, true},          Column{N_("started (UTC)"), 20, false},
    Column{N_("user@host"), 20, false}, Column{N_("company"), 7, false},
    Column{N_("period"), 7, false},     Column{N_("voucher"), 10, false},
    Column{N_("type"), 4, false},       Column{N_("lines"), 8, true},
    Column{N_("debits"), 15, true},     Column{N_("credits"), 15, true},
    Column{N_("outcome / file"), 0, false}};
using Row = std::array<std::string, kColumns.size()>;

// The number of characters of a UTF-8 text (a heading's width).
std::size_t characters(const std::string& text) {
  // Counts each byte that does not continue a character: continuation bytes have the form
  // 10xxxxxx. "año" is four bytes, 61 C3 B1 6F; B1 masked with C0 gives 80 and is skipped, which
  // leaves 3.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Joins the cells with two blanks. Padding only fills: in a width of 5 the id 42 becomes three
// blanks and 42, while a longer cell is printed whole and pushes the rest of its line to the
// right.
std::string table_line(const Row& cells, const std::array<std::size_t, kColumns.size()>& widths) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    // The last cell stays unpadded, so lines do not end in blanks.
    if (i + 1 == cells.size())
      line += cells[i];
    else
      line += kColumns[i].right ? fmt::format("{:>{}}", cells[i], widths[i]) : fmt::format("{:<{}}", cells[i], widths[i]);
  }
  return line + "\n";
}

void print_table(const std::vector<journal::Entry>& entries, const Reports& reports, bool cut, int limit) {
  if (entries.empty()) {
    std::cout << _("no export recorded") << "\n";
    return;
  }
  Row headings;
  std::array<std::size_t, kColumns.size()> widths{};
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    headings[i] = _(kColumns[i].heading);
    // The widths are settled from the headings alone, before any row is seen; long values in the
    // rows do not widen a column.
    widths[i] = std::max(kColumns[i].width, characters(headings[i]));
  }
  // As wide as the id column; with the two blanks added below, the file and report lines start
  // under the second column.
  const std::string indent(widths[0], ' ');
  std::cout << table_line(headings, widths);
  for (const journal::Entry& e : entries) {
    // Text that comes from the journal passes through terminal_text before it is printed; the two
    // numbers are formatted here and need no such step.
    std::cout << table_line({std::to_string(e.id), terminal_text(e.started), terminal_text(e.os_user + "@" + e.host),
                             terminal_text(e.key.company), terminal_text(e.key.year + "-" + e.key.month),
                             terminal_text(e.key.voucher), terminal_text(e.key.type),
                             std::to_string(e.lines_written), terminal_text(e.debits), terminal_text(e.credits),
                             terminal_text(outcome_of(e))},
                            widths);
    // A row without a command is shown as an export. The JSON object gives the empty command as it
    // is stored.
    std::cout << indent << "  " << (e.command.empty() ? "export" : terminal_text(e.command)) << " "
              << file_words(e) << terminal_text(e.output) << "\n";
    if (auto page = reports.find(e.id); page != reports.end())
      std::cout << indent << "  " << _("report: ") << terminal_text(page->second) << "\n";
  }
  // A cut list implies a limit above 0, so the count is at least 1. P_ picks the singular or
  // plural text by that number; the singular has no placeholder and leaves the argument unused.
  // The format is known only after translation, hence fmt::runtime.
  if (cut)
    std::cout << fmt::format(fmt::runtime(P_("the newest row; the journal holds more: --limit N shows N, --limit 0 all",
                                             "the newest {} rows; the journal holds more: --limit N shows N, --limit 0 all",
                                             static_cast<unsigned long>(limit))),
                             limit)
              << "\n";
}

Json entry_json(const journal::Entry& e, const Reports& reports) {
  // An unfinished row has no end, outcome or exit status to report: those three become null, so a
  // script cannot take a default value for a result.
  const bool done = !e.unfinished();
  const auto page = reports.find(e.id);
  return Json{{"id", e.id},
              {"started", e.started},
              {"ended", done ? Json(e.ended) : Json(nullptr)},
              {"user", e.os_user},
              {"host", e.host},
              {"command", e.command},
              {"company", e.key.company},
              {"site", e.site},
              {"year", e.key.year},
              {"month", e.key.month},
              {"voucher", e.key.voucher},
              {"type", e.key.type},
              {"output", e.output},
              {"mode", e.erase ? "erase" : "append"},
              {"size_before", e.size_before},
              {"bytes_written", e.bytes_written},
              {"lines_written", e.lines_written},
              {"documents", e.documents},
              {"header_lines", e.header_lines},
              {"detail_lines", e.detail_lines},
              {"balancing_lines", e.balancing_lines},
              {"debits", json_amount_text(e.debits)},
              {"credits", json_amount_text(e.credits)},
              {"run_sha256", e.run_sha256},
              {"file_sha256", e.file_sha256},
              {"file_size", e.file_size},
              {"outcome", done ? Json(e.outcome) : Json(nullptr)},
              {"exit_status", done ? Json(e.exit_status) : Json(nullptr)},
              {"finished", done},
              {"version", e.version},
              {"report", page != reports.end() ? Json(page->second) : Json(nullptr)}};
}

int run_history(const Options& o) {
  // A signal ends it with one line, and with --json with the one object
  // that says so.
  const InterruptionStep on_signal([&](Interruption& i) {
    // The line is set in both modes; with --json the object is printed as well, on top of it.
    i.line = "plema history: " + fmt::format(fmt::runtime(_("stopped by {} before the journal was read")), i.name);
    if (!o.json) return;
    print_json(interrupted_json(i));
  });
  auto checked = open_host_database(o.db);   // names a missing database or tables
  // Opened only for its checks and let go here, before the journal opens the database by itself.
  checked.reset();
  std::vector<journal::Entry> entries;
  bool cut = false;
  Reports reports;
  try {
    journal::Journal j(o.db);
    // One row past the limit tells whether the limit cut the list.
    journal::Filter one_more = o.filter;
    // Limit 20 asks for 21 rows: if 21 come back the list was cut, and the last one, the oldest,
    // is dropped. Limit 0 means all and must stay 0, as adding one would ask for a single row.
    if (one_more.limit > 0) ++one_more.limit;
    entries = j.history(one_more);
    cut = o.filter.limit > 0 && entries.size() > static_cast<std::size_t>(o.filter.limit);
    if (cut) entries.pop_back();
    // Collected after the extra row is gone, so reports are looked up only for the rows shown.
    std::vector<std::int64_t> ids;
    for (const journal::Entry& e : entries) ids.push_back(e.id);
    reports = j.reports_of(ids);
  } catch (const DatabaseError& e) {
    throw CommandFailure(_("cannot read the journal of exports: ") + std::string(e.what()));
  }
  if (o.json) {
    // With no matching export this prints an empty array, where the table prints a sentence.
    Json rows = Json::array();
    for (const journal::Entry& e : entries) rows.push_back(entry_json(e, reports));
    print_json(rows);
  } else {
    print_table(entries, reports, cut, o.filter.limit);
  }
  return kExitOk;
}

PLEMA_COMMAND command{
    "history", N_("list the exports recorded in the database's journal, newest first"),
    Files::None, JsonOption::OutcomeAndSignals,
    [](CLI::App& sub) -> std::function<int()> {
      // Shared, because the parser writes into these fields after this function has returned, and
      // the returned function reads them later still.
      auto o = std::make_shared<Options>();
      add_db_option(sub, o->db);
      sub.add_option("--year", o->filter.year, _("only exports of this year (four digits)"))
          ->check(year_check())
          ->option_text("YYYY");
      // A transform, unlike the check on the year, may replace the typed text before it is stored
      // in the filter.
      sub.add_option("--month", o->filter.month, _("only exports of this month (1-12)"))
          ->transform(month_check())
          ->option_text("MM");
      sub.add_option("--voucher", o->filter.voucher, _("only exports of this voucher code"))->option_text("CODE");
      sub.add_option("--company", o->filter.company, _("only exports of this company"))->option_text("CIA");
      sub.add_option("--limit", o->filter.limit, _("at most this many rows (0: all; default 20)"))
          ->check(CLI::Validator(
              [](const std::string& s) {
                // An empty string means the value is accepted. Digits only keeps out a minus sign,
                // and nine of them at most keep the value, even with the one run_history adds
                // (999999999 + 1), within a 32-bit int.
                return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : std::string(_("--limit is a number of rows, 0 for all"));
              },
              ""))
          ->option_text("N");
      sub.add_flag("--json", o->json, _("print the rows as one JSON array"));
      sub.footer(_(
          "Each run of plema export, plema gui and plema batch is recorded when it starts and "
          "completed when it ends; a run that was killed shows as unfinished. Where the close "
          "report of an export was written (plema report, or --report of export and batch) "
          "shows under its row."));
      return [o] { return run_history(*o); };
    }};

}  // namespace
}  // namespace hostapp::cli
