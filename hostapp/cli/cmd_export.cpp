// plema export: runs the parameter window headless, filled as a person would
// fill it, and reports every message box as one line on standard error.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/cli/close_report.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/run/dry_run_folder.h"
#include "hostapp/run/export_journal.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"
#include "hostapp/run/headless_run.h"
#include "hostapp/run/host_run.h"
#include "hostapp/run/interruption.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/cli/repeated_warnings.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/cli/readers_option.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/report/report.h"
#include "hostapp/verify/verify.h"
#include "hostapp/verify/write_summary.h"
#include "platform/file_names.h"
#include "platform/linefile.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"
#include "procedure/module_interface.h"

namespace hostapp::cli {

using hostapp::run::describe;
using hostapp::run::DryRunFolder;
using hostapp::run::empty_selection;
using hostapp::run::end_of_run;
using hostapp::run::exported_before;
using hostapp::run::ExportJournal;
using hostapp::run::HeadlessResult;
using hostapp::run::HeadlessWindow;
using hostapp::run::HostRun;
using hostapp::run::Interruption;
using hostapp::run::InterruptionStep;
using hostapp::run::kStandardOutput;
using hostapp::run::line_warnings;
using hostapp::run::missing_period_text;
using hostapp::run::one_line;
using hostapp::run::refuse_unsafe_files;
using hostapp::run::run_headless;
using hostapp::run::run_start;
using hostapp::run::voucher_words;

namespace {

constexpr const char* kMissingFields = "Indique Campos de Pantalla";

struct ExportFlags {
  bool quiet = false;
  bool once = false;      // refuse a voucher already exported
  bool dry_run = false;   // into a temporary file, nothing published or journaled
  bool json = false;      // the summary as one JSON object on standard output
  std::string report;     // the close report's page, written after publication
  unsigned readers = 0;   // connections reading the movements; 0: the cores
};

Json summary_json(const journal::Entry& e, const std::string& file, const std::string& message,
                  double seconds, bool dry_run, std::int64_t journal_id) {
  Json j = outcome_json(e.exit_status == kExitOk ? "finished" : "failed", e.exit_status, message);
  j["file"] = file;
  j["dry_run"] = dry_run;
  j["journal_id"] = journal_id ? Json(journal_id) : Json(nullptr);
  j["seconds"] = json_seconds(seconds);
  j["bytes"] = e.bytes_written;
  j["lines"] = e.lines_written;
  j["documents"] = e.documents;
  j["header_lines"] = e.header_lines;
  j["detail_lines"] = e.detail_lines;
  j["balancing_lines"] = e.balancing_lines;
  j["debits"] = json_amount_text(e.debits);
  j["credits"] = json_amount_text(e.credits);
  j["run_sha256"] = e.run_sha256;
  j["file_sha256"] = e.file_sha256.empty() ? Json(nullptr) : Json(e.file_sha256);
  return j;
}

// An export made ready: the names, the host, the journal.
struct PreparedExport {
  WindowOptions o;          // o.out: the file the module writes (a dry run's copy)
  std::string given_out;    // the output file as given, without trailing blanks
  std::unique_ptr<DryRunFolder> dry;
  std::unique_ptr<HostRun> host;
  journal::Entry start;     // the run's journal row as it starts
  std::unique_ptr<ExportJournal> journal;
};

std::unique_ptr<PreparedExport> prepare_export(const std::string& db, WindowOptions o,
                                               const ExportFlags& flags) {
  auto run = std::make_unique<PreparedExport>();
  if (o.out == "-") o.out = kStandardOutput;
  if (flags.json && o.out == kStandardOutput)
    throw UsageError("--json prints on standard output, where --out - writes the file: give a file");
  // A closed standard output is no wrong command line: the export cannot
  // write where it was rightly asked to.
  if (o.out == kStandardOutput)
    if (const std::string closed = platform::follow_links(o.out).refusal; !closed.empty())
      throw CommandFailure("cannot write the interface file to standard output: " + closed);
  run->given_out = std::string(platform::clip(o.out));
  if (!flags.report.empty()) {
    if (flags.dry_run) throw UsageError("--report: a dry run publishes no file to report on");
    if (o.out == kStandardOutput) throw UsageError("--report: a file written to standard output cannot be read back");
    if (const std::string refusal = report::page_refusal(flags.report, run->given_out, db); !refusal.empty())
      throw UsageError("--report " + flags.report + ": " + refusal + " (name another file)");
  }
  if (flags.dry_run) {
    set_database(db);   // its files guarded: the dry run refuses what the run itself would
    refuse_unsafe_files(run->given_out, o.trace_file);
    run->dry = std::make_unique<DryRunFolder>(run->given_out);
    // Appending starts from the file as it is (none yet: from nothing): the dry run's copy of it.
    std::error_code ec;
    if (!o.erase && std::filesystem::is_regular_file(run->given_out, ec) &&
        !std::filesystem::copy_file(run->given_out, run->dry->file(), ec))
      throw CommandFailure("cannot copy " + run->given_out + " for the dry run: " + ec.message());
    o.out = run->dry->file();
  }
  run->host = std::make_unique<HostRun>(db, o);
  run->start = run_start({to_utf8(vordal::GLO.CIAUSR.get()), o.year, o.month, o.voucher, o.type},
                         to_utf8(vordal::GLO.IDSEDE.get()), "export", run->given_out, o.erase);
  // A dry run writes no row, but looks for an earlier export as the run would.
  run->journal = std::make_unique<ExportJournal>(
      db, run->start, [](const std::string& line) { std::fprintf(stderr, "plema export: %s\n", line.c_str()); });
  run->o = std::move(o);
  return run;
}

// The repeat check: true when the run must not go on (--once and an earlier
// export of the voucher, or one under way); says so, or warns of the
// earlier export.
bool refused_as_repeat(const PreparedExport& run, const ExportFlags& flags) {
  const auto& earlier = run.journal->earlier();
  if (!run.journal->start(!run.dry, flags.once, run.given_out)) {
    if (flags.json) {
      Json j = outcome_json("refused", kExitFailed, run.journal->refusal());
      j["file"] = run.given_out;
      j["dry_run"] = flags.dry_run;
      if (earlier) j["earlier_journal_id"] = earlier->id;
      print_json(j);
    }
    return true;
  }
  if (!earlier) return false;
  if (run.dry)
    std::fprintf(stderr, "plema export: dry run: %s was exported before: %s; with --once it would "
                 "not be exported again\n",
                 voucher_words(run.start.key).c_str(), describe(*earlier).c_str());
  else
    run.journal->warn_earlier();   // a repeat: told even when quiet
  return false;
}

// What the run did.
struct ExportResult {
  HeadlessResult headless;
  std::unique_ptr<WriteSummary> summary;
  journal::Entry end;
  std::string outcome;
  // The end message a quiet run kept back: told only when the run did not
  // end with it.
  std::optional<std::string> held_end;
  // With --json, the module's messages other than its end message: in a run
  // that ended well, warnings about the data or the file. Kept for the JSON
  // object only: a run may tell of thousands.
  std::vector<std::string> notes;
  RepeatedWarnings repeated;   // the module's warnings past the first of each kind
  std::optional<CloseReport> report;
};

// Every message is told as it comes; quiet, the end message waits for the
// run's end, and a run that ends well does not print it.
ExportResult run_prepared(PreparedExport& run, const ExportFlags& flags) {
  const bool quiet = flags.quiet;
  ExportResult r;
  auto window = std::make_shared<HeadlessWindow>(window_actions(run.o, false), run.o.out, run.o.erase);
  ProgressBar bar(stderr, !quiet);
  window->on_message = [&](const platform::RecordedMessage& m) {
    bar.clear();
    const bool end = m.text == plema::kEndMessage;
    // A warning of a kind already told ten times is counted, not shown.
    if (!end && !r.repeated.take(m.text)) return;
    if (!end && flags.json) r.notes.push_back(one_line(m.text));
    if (quiet && end)
      r.held_end = one_line(m.text);
    else
      std::fprintf(stderr, "%s\n", one_line(m.text).c_str());
  };
  // The bar shows the progress only while the export runs (busy cursor).
  window->on_redisplay = [&](platform::Window&, int) {
    if (window->busy())
      bar.show(vordal::GLO.TREG.load());
    else
      bar.clear();
  };
  r.summary = std::make_unique<WriteSummary>();   // counts what the run writes, as it is written
  if (!run.dry) run.journal->watch_publication(*r.summary);
  r.headless = run_headless(run.host->procedure(), window);
  r.summary->finish();
  bar.clear();
  const bool finished = r.headless.finished();
  r.outcome = r.headless.missing ? missing_period_text(*r.headless.missing) : one_line(r.headless.last_message);
  // The module takes the name without its trailing blanks.
  r.end = end_of_run(*r.summary, std::string(platform::clip(run.o.out)), run.o.erase, r.outcome,
                     finished ? kExitOk : kExitFailed);
  if (!run.dry) run.journal->ended(r.end);
  return r;
}

// -q drops the bar, the end message and the summary of a run that ended
// well, never a warning about the data or the file; --json carries each
// warning as data.
int report_export(const PreparedExport& run, const ExportResult& r, const ExportFlags& flags) {
  const WindowOptions& o = run.o;
  const bool finished = r.headless.finished();
  const bool empty = finished && r.end.lines_written == 0;
  const std::vector<std::string> lines = finished ? line_warnings(*r.summary, run.given_out)
                                                  : std::vector<std::string>{};
  const std::string compared = finished && !run.dry ? run.journal->compared(r.end) : "";
  if (flags.json) {
    Json j = summary_json(r.end, run.given_out, r.outcome, r.headless.seconds, flags.dry_run,
                          run.dry ? 0 : run.journal->id());
    j["empty_selection"] = empty;
    j["readers"] = statement_readers();
    j["repeat_of"] = run.journal->earlier() ? Json(run.journal->earlier()->id) : Json(nullptr);
    Json warnings = Json::array();
    for (const std::string& w : run.host->warnings()) warnings.push_back(w);
    for (const std::string& w : run.journal->warnings()) warnings.push_back(w);
    if (const auto& earlier = run.journal->earlier())
      warnings.push_back(exported_before(run.start.key, *earlier));
    if (finished)
      for (const std::string& note : r.notes) warnings.push_back(note);
    for (const std::string& more : r.repeated.more(run.given_out)) warnings.push_back(more);
    for (const std::string& line : lines) warnings.push_back(line);
    if (empty) warnings.push_back(empty_selection(run.start, run.given_out));
    if (!compared.empty()) warnings.push_back(compared);
    j["warnings"] = warnings;
    if (r.report) j["report"] = r.report->json;
    print_json(j);
  }
  if (!finished && r.held_end) std::fprintf(stderr, "%s\n", r.held_end->c_str());
  if (r.headless.missing) {
    std::fprintf(stderr, "plema export: %s\n", r.outcome.c_str());
    return kExitFailed;
  }
  if (r.headless.last_message == kMissingFields) {
    // The window's message names no field: say which option it was.
    if (std::string blank = blank_options(o); !blank.empty()) {
      const bool one = blank.find(',') == std::string::npos;
      std::fprintf(stderr, "plema export: the option%s %s %s empty or blank: give %s a value\n", one ? "" : "s",
                   blank.c_str(), one ? "is" : "are", one ? "it" : "each");
    }
  }
  if (!finished) return kExitFailed;
  if (!flags.quiet)
    std::fprintf(stderr, "wrote %s in %.2f s\n", totals_line(r.summary->findings().totals).c_str(),
                 r.headless.seconds);
  for (const std::string& more : r.repeated.more(run.given_out))
    std::fprintf(stderr, "plema export: warning: %s\n", more.c_str());
  for (const std::string& line : lines) std::fprintf(stderr, "plema export: warning: %s\n", line.c_str());
  if (empty)
    std::fprintf(stderr, "plema export: warning: %s\n",
                 empty_selection(run.start, run.given_out).c_str());
  if (!compared.empty()) std::fprintf(stderr, "plema export: %s\n", compared.c_str());
  if (run.dry && !flags.quiet) {
    std::fprintf(stderr, "plema export: dry run: nothing was published; %s would hold:\n",
                 terminal_text(run.given_out).c_str());
    auto report = text_report(run.given_out, stderr);
    // Judged as plema verify judges it: an unbalanced part is an error.
    if (const auto found = verify_file(o.out, 0, *report, nullptr, nullptr, true)) report->finish(*found);
  }
  // A page that is not there, or does not say ready and reconciled, is told
  // even when quiet.
  if (r.report && (!flags.quiet || !r.report->ok))
    std::fprintf(stderr, "plema export: %s%s\n", r.report->ok ? "" : "warning: ", r.report->line.c_str());
  return r.report && !r.report->written ? kExitFailed : kExitOk;
}

int run_export(const std::string& db, WindowOptions o, const ExportFlags& flags) {
  set_readers(flags.readers);
  // A signal ends the run with its object too (the one line still goes to
  // standard error).
  std::optional<InterruptionStep> json_on_signal;
  if (flags.json)
    json_on_signal.emplace([given_out = std::string(platform::clip(o.out))](Interruption& i) {
      Json j = interrupted_json(i);
      j["file"] = given_out;
      print_json(j);
    });
  const auto run = prepare_export(db, std::move(o), flags);
  if (refused_as_repeat(*run, flags)) return kExitFailed;
  ExportResult result = run_prepared(*run, flags);
  if (!flags.report.empty() && result.headless.finished()) {
    journal::Entry done = journal::completed(run->journal->entry(), result.end);
    done.id = run->journal->id();
    result.report = write_close_report(db, run->given_out, flags.report, done);
  }
  return report_export(*run, result, flags);
}

PLEMA_COMMAND command{
    "export", "export one voucher of an accounting period to the interface file",
    Files::Exports, JsonOption::OutcomeAndSignals,
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      auto flags = std::make_shared<ExportFlags>();
      add_db_option(sub, *db);
      add_window_options(sub, *options, true);
      add_readers_option(sub, flags->readers, fmt::format("the cores, at most {}", kMostReaders));
      sub.add_flag("--once", flags->once,
                   "refuse to export a voucher that the journal holds a completed export of "
                   "(same company, period, voucher and type): exit 1, nothing written");
      sub.add_flag("--dry-run", flags->dry_run,
                   "run the whole export into a temporary file and show what the file would "
                   "hold, and whether --once would refuse it; nothing is published and nothing "
                   "journaled");
      sub.add_flag("--json", flags->json,
                   "print the summary as one JSON object on standard output, for scripts");
      sub.add_option("--report", flags->report,
                     "after publishing the file, write its close report, reconciled with the "
                     "movements, to this HTML page (see plema report)")
          ->option_text("PAGE.html");
      sub.add_flag("-q,--quiet", flags->quiet,
                   "no bar, no end message and no summary for a run that ends with \"FIN DEL "
                   "PROCESO\"; a warning about the data or the file (no movements, a line the "
                   "ERP would refuse, an earlier export) is still printed, and a run that fails "
                   "still says why");
      sub.footer(
          "Runs the parameter window without showing it. Exit status: 0 when the run ended "
          "with \"FIN DEL PROCESO\", 1 for any other message or when the window kept the "
          "parameters back, 2 for a wrong command line. After \"FIN DEL PROCESO\" a line sums "
          "up what the run wrote (documents, lines, debits and credits, time) unless --quiet. "
          "--out - writes the file to standard output.");
      return [db, options, flags] { return run_export(*db, *options, *flags); };
    }};

}  // namespace
}  // namespace hostapp::cli
