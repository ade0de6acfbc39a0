// plema history: the journal of exports as a table, newest first.
#include <fmt/format.h>

#include <iostream>
#include <map>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/lib/escape.h"
#include "hostapp/journal/journal.h"
#include "hostapp/run/interruption.h"

namespace hostapp::cli {

using hostapp::run::Interruption;
using hostapp::run::InterruptionStep;
using hostapp::run::open_host_database;

namespace {

struct Options {
  std::string db;
  journal::Filter filter;
  bool json = false;
};

std::string outcome_of(const journal::Entry& e) {
  if (e.unfinished()) return "(unfinished: the run was killed or is still running)";
  // A run that ended well but wrote nothing is no export (--once does not
  // count it): said so, as a mistyped voucher looks just like it.
  if (e.completed() && e.lines_written == 0) return e.outcome + " (no lines written: no export)";
  return e.outcome;
}

// What the run did to its file: only a run that ended well erased it or
// appended to it; of any other the row tells what it was asked to do.
std::string file_words(const journal::Entry& e) {
  if (e.completed()) return e.erase ? "erased and wrote " : "appended to ";
  return e.erase ? "(asked to erase, so not erased) " : "(asked to append) ";
}

using Reports = std::map<std::int64_t, std::string>;   // the close report's page of an export

void print_table(const std::vector<journal::Entry>& entries, const Reports& reports, bool cut, int limit) {
  if (entries.empty()) {
    std::cout << "no export recorded\n";
    return;
  }
  std::cout << fmt::format("{:>5}  {:<20}  {:<20}  {:<7}  {:<7}  {:<10}  {:<4}  {:>8}  {:>15}  {:>15}  {}\n",
                           "id", "started (UTC)", "user@host", "company", "period", "voucher",
                           "type", "lines", "debits", "credits", "outcome / file");
  for (const journal::Entry& e : entries) {
    std::cout << fmt::format("{:>5}  {:<20}  {:<20}  {:<7}  {:<7}  {:<10}  {:<4}  {:>8}  {:>15}  {:>15}  {}\n",
                             e.id, terminal_text(e.started), terminal_text(e.os_user + "@" + e.host),
                             terminal_text(e.key.company), terminal_text(e.key.year + "-" + e.key.month),
                             terminal_text(e.key.voucher), terminal_text(e.key.type), e.lines_written,
                             terminal_text(e.debits), terminal_text(e.credits),
                             terminal_text(outcome_of(e)));
    std::cout << fmt::format("{:>5}  {} {}{}\n", "", e.command.empty() ? "export" : terminal_text(e.command),
                             file_words(e), terminal_text(e.output));
    if (auto page = reports.find(e.id); page != reports.end())
      std::cout << fmt::format("{:>5}  report: {}\n", "", terminal_text(page->second));
  }
  if (cut)
    std::cout << (limit == 1 ? std::string("the newest row")
                             : fmt::format("the newest {} rows", limit))
              << "; the journal holds more: --limit N shows N, --limit 0 all\n";
}

Json entry_json(const journal::Entry& e, const Reports& reports) {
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
    i.line = std::string("plema history: stopped by ") + i.name + " before the journal was read";
    if (!o.json) return;
    print_json(interrupted_json(i));
  });
  auto checked = open_host_database(o.db);   // names a missing database or tables
  checked.reset();
  std::vector<journal::Entry> entries;
  bool cut = false;
  Reports reports;
  try {
    journal::Journal j(o.db);
    // One row past the limit tells whether the limit cut the list.
    journal::Filter one_more = o.filter;
    if (one_more.limit > 0) ++one_more.limit;
    entries = j.history(one_more);
    cut = o.filter.limit > 0 && entries.size() > static_cast<std::size_t>(o.filter.limit);
    if (cut) entries.pop_back();
    std::vector<std::int64_t> ids;
    for (const journal::Entry& e : entries) ids.push_back(e.id);
    reports = j.reports_of(ids);
  } catch (const DatabaseError& e) {
    throw CommandFailure(std::string("cannot read the journal of exports: ") + e.what());
  }
  if (o.json) {
    Json rows = Json::array();
    for (const journal::Entry& e : entries) rows.push_back(entry_json(e, reports));
    print_json(rows);
  } else {
    print_table(entries, reports, cut, o.filter.limit);
  }
  return kExitOk;
}

PLEMA_COMMAND command{
    "history", "list the exports recorded in the database's journal, newest first",
    Files::None, JsonOption::OutcomeAndSignals,
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<Options>();
      add_db_option(sub, o->db);
      sub.add_option("--year", o->filter.year, "only exports of this year (four digits)")
          ->check(year_check())
          ->option_text("YYYY");
      sub.add_option("--month", o->filter.month, "only exports of this month (1-12)")
          ->transform(month_check())
          ->option_text("MM");
      sub.add_option("--voucher", o->filter.voucher, "only exports of this voucher code")->option_text("CODE");
      sub.add_option("--company", o->filter.company, "only exports of this company")->option_text("CIA");
      sub.add_option("--limit", o->filter.limit, "at most this many rows (0: all; default 20)")
          ->check(CLI::Validator(
              [](const std::string& s) {
                return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : std::string("--limit is a number of rows, 0 for all");
              },
              ""))
          ->option_text("N");
      sub.add_flag("--json", o->json, "print the rows as one JSON array");
      sub.footer(
          "Each run of plema export, plema gui and plema batch is recorded when it starts and "
          "completed when it ends; a run that was killed shows as unfinished. Where the close "
          "report of an export was written (plema report, or --report of export and batch) "
          "shows under its row.");
      return [o] { return run_history(*o); };
    }};

}  // namespace
}  // namespace hostapp::cli
