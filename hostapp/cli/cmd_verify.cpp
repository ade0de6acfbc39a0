// plema verify FILE [--json] [--strict]: checks an interface file before it
// is loaded.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/journal/journal.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"
#include "hostapp/run/interruption.h"
#include "hostapp/lib/escape.h"
#include "hostapp/verify/verify.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"

namespace hostapp::cli {

using hostapp::run::holds_published;
using hostapp::run::Interruption;
using hostapp::run::InterruptionStep;
using hostapp::run::open_host_database;
using hostapp::run::recovered_line;

namespace {

struct Options {
  std::string file;
  bool json = false;
  bool strict = false;
  bool allow_unbalanced = false;
  std::string db;   // the journal to check the file against
};

// The export a journal row records, for one line: its voucher, when, who.
std::string export_words(const journal::Entry& e) {
  return fmt::format("voucher '{}' of {}-{}, company '{}', on {} by {}@{}", terminal_text(e.key.voucher),
                     terminal_text(e.key.year), terminal_text(e.key.month), terminal_text(e.key.company),
                     e.started, terminal_text(e.os_user), terminal_text(e.host));
}

// Which recorded export left exactly this file, or why none did: one line on
// standard error. The export made to this very file is preferred; the same
// bytes written by an export to another file are named with that file, and
// said to be another voucher's or period's when they are. True when the
// bytes are an export's and nothing says they are the wrong voucher's.
// `hash` is of the bytes the check read (a pipe is read once).
bool check_against_journal(const Options& o, const Findings& found, const std::string& hash) {
  const std::string here = platform::resolved_path(o.file);
  std::vector<journal::Entry> left, recovered;
  std::optional<journal::Entry> last;
  try {
    journal::Journal j(o.db);
    // Rows that killed runs left publishing tell first whether they published.
    recovered = j.recover(holds_published);
    left = j.left_file(hash);
    last = j.last_to(here);
  } catch (const DatabaseError& e) {
    throw CommandFailure(std::string("cannot read the journal of exports: ") + e.what());
  }
  for (const journal::Entry& e : recovered) std::fprintf(stderr, "journal: %s\n", recovered_line(e).c_str());
  const auto mine = std::find_if(left.begin(), left.end(), [&](const journal::Entry& e) { return e.output == here; });
  if (mine != left.end()) {
    std::fprintf(stderr, "journal: export %lld left exactly this file: %s\n", static_cast<long long>(mine->id),
                 export_words(*mine).c_str());
    return true;
  }
  if (!left.empty()) {
    const journal::Entry& e = left.front();
    const std::string elsewhere = fmt::format("export {} wrote exactly these bytes to {}: {}", e.id,
                                              terminal_text(e.output), export_words(e));
    if (!last) {
      std::fprintf(stderr, "journal: no export to this file is recorded; %s\n", elsewhere.c_str());
      return true;
    }
    const bool same_voucher = last->key == e.key;
    std::fprintf(stderr, "journal: %s; the last export to this file, export %lld, %s\n", elsewhere.c_str(),
                 static_cast<long long>(last->id),
                 same_voucher ? "left other bytes of the same voucher and period"
                              : fmt::format("was of another voucher or period: {}", export_words(*last)).c_str());
    return same_voucher;
  }
  const auto lines = static_cast<long long>(found.totals.lines);
  if (last) {
    const long long left_lines = last->file_size / 249;
    std::fprintf(stderr, "journal: this is not the file that export %lld left: it left %s; the file holds %s%s\n",
                 static_cast<long long>(last->id),
                 fmt::format("{} lines", left_lines).c_str(), fmt::format("{} lines", lines).c_str(),
                 lines < left_lines ? " (cut short?)" : "");
  } else {
    std::fprintf(stderr, "journal: no recorded export left this file\n");
  }
  return false;
}

PLEMA_COMMAND command{
    "verify",
    "check an interface file line by line and sum it up per document before it goes to the ERP "
    "(exit 0 sound or with warnings, 1 malformed or unreadable)",
    Files::None, JsonOption::OutcomeAndSignals,
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<Options>();
      sub.add_option("FILE", o->file, "the interface file to check")->required()->option_text("REQUIRED");
      sub.add_flag("--json", o->json, "print the report as one JSON document");
      sub.add_flag("--strict", o->strict, "a warning makes the file fail as an error does (exit 1)");
      sub.add_flag("--allow-unbalanced", o->allow_unbalanced,
                   "an unbalanced document part is a warning, not an error: for a file known to be "
                   "posted that way");
      sub.add_option("--db", o->db,
                     "also tell which recorded export of this database left exactly this file "
                     "(exit 1 when none did)")
          ->option_text("DB");
      sub.footer(
          "The table of document parts is printed as the file is read, then the problems found "
          "(the first 1000, in line order) and a summary line: \"sound\" with no error and no "
          "warning, \"with warnings\", or \"malformed\" when the ERP would refuse the file. An "
          "unbalanced document part is an error (the ERP refuses it) unless --allow-unbalanced; "
          "an empty file, one without detail lines, or parts that repeat earlier parts line for "
          "line are warnings.");
      return [o] {
        // A signal ends the check with one line, and with --json with the
        // report's document closed as interrupted (or, before the report
        // began, the one object that says so).
        struct {
          std::mutex mutex;
          std::unique_ptr<Report> report;
        } shown;
        const InterruptionStep on_signal([&](Interruption& i) {
          i.line = std::string("plema verify: stopped by ") + i.name + " before the check of " +
                   terminal_text(o->file) + " was over";
          if (!o->json) return;
          std::lock_guard lock(shown.mutex);
          if (shown.report) {
            shown.report->stopped(i.line, i.status, i.name);
            return;
          }
          Json j = interrupted_json(i);
          j["file"] = o->file;
          print_json(j);
        });
        if (!o->db.empty()) open_host_database(o->db).reset();   // a database that is not there: said first
        {
          // The JSON report is the command's one document, whatever follows it.
          std::lock_guard lock(shown.mutex);
          shown.report = o->json && claim_json() ? json_report(o->file, stdout) : text_report(o->file, stdout);
        }
        Report* report = shown.report.get();
        std::string error, hash;
        const auto found = verify_file(o->file, 0, *report, &error, o->db.empty() ? nullptr : &hash,
                                       !o->allow_unbalanced);
        if (!found) {
          report->fail(error);
          throw CommandFailure("cannot read " + o->file + ": " + error +
                               " (check the path and its permissions)");
        }
        report->finish(*found);
        bool failed = !found->sound() || (o->strict && found->warnings > 0);
        if (!o->db.empty() && !check_against_journal(*o, *found, hash)) failed = true;
        return failed ? kExitFailed : kExitOk;
      };
    }};

}  // namespace
}  // namespace hostapp::cli
