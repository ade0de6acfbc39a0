// plema export: runs the parameter window headless, filled as a person would
// fill it, and reports every message box as one line on standard error.
#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/run/export_journal.h"
#include "hostapp/run/headless_run.h"
#include "hostapp/run/host_run.h"
#include "hostapp/run/interruption.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/verify/verify.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"
#include "procedure/module_interface.h"

namespace hostapp::cli {
namespace {

constexpr const char* kMissingFields = "Indique Campos de Pantalla";

// What the run wrote, on one line after its end message, and a warning for
// each line that `plema verify` would call an error (the first few).
void print_summary(const WriteSummary& summary, const std::string& path, double seconds) {
  std::fprintf(stderr, "wrote %s in %.2f s\n", totals_line(summary.findings().totals).c_str(), seconds);
  for (const Problem& p : summary.errors()) {
    const std::string column = p.column > 0 ? ", column " + std::to_string(p.column) : "";
    std::fprintf(stderr, "warning: line %llu of this run%s: %s\n", static_cast<unsigned long long>(p.line),
                 column.c_str(), p.message.c_str());
  }
  const std::uint64_t errors = summary.findings().errors;
  if (errors > summary.errors().size())
    std::fprintf(stderr, "warning: and %llu more errors in the lines of this run: plema verify %s lists them\n",
                 static_cast<unsigned long long>(errors - summary.errors().size()),
                 path == kStandardOutput ? "FILE" : path.c_str());
}

struct ExportFlags {
  bool quiet = false;
  bool once = false;      // refuse a voucher already exported
  bool dry_run = false;   // into a temporary file, nothing published or journaled
  bool json = false;      // the summary as one JSON object on standard output
};

// A folder of its own for a dry run, removed with what it holds.
class DryRunFolder {
 public:
  DryRunFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plema-dry-run.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw CommandFailure("cannot make a folder for the dry run: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~DryRunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  DryRunFolder(const DryRunFolder&) = delete;
  DryRunFolder& operator=(const DryRunFolder&) = delete;
  std::string file() const { return (path_ / "interface.txt").string(); }

 private:
  std::filesystem::path path_;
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

// Quiet, the messages wait for the run's end: a run that ends well prints
// nothing, one that does not prints them all.
int run_export(const std::string& db, WindowOptions o, const ExportFlags& flags) {
  const bool quiet = flags.quiet;
  if (o.out == "-") o.out = kStandardOutput;
  if (flags.json && o.out == kStandardOutput)
    throw UsageError("--json prints on standard output, where --out - writes the file: give a file");
  if (flags.json)
    set_signal_document([given = std::string(platform::clip(o.out))](const std::string& line, int status) {
      Json j = outcome_json("interrupted", status, line);
      j["file"] = given;
      print_json(j);
    });
  std::optional<DryRunFolder> dry;
  const std::string given_out(platform::clip(o.out));
  if (flags.dry_run) {
    dry.emplace();
    // Appending starts from the file as it is: the dry run's copy of it.
    std::error_code ec;
    if (!o.erase && std::filesystem::is_regular_file(given_out, ec))
      std::filesystem::copy_file(given_out, dry->file(), ec);
    if (ec) throw CommandFailure("cannot copy " + given_out + " for the dry run: " + ec.message());
    o.out = dry->file();
  }
  HostRun run(db, o);

  const journal::Entry start = run_start(
      {to_utf8(vordal::GLO.CIAUSR.get()), o.year, o.month, o.voucher, o.type}, "export", given_out, o.erase);
  std::optional<ExportJournal> journal;
  if (!dry) journal.emplace(db, start, "plema export", stderr);
  if (journal && journal->earlier()) {
    const std::string earlier = ExportJournal::describe(*journal->earlier());
    if (flags.once) {
      const std::string refusal = fmt::format(
          "{} was exported already: {}; with --once it is not exported again, and {} is left as it was",
          voucher_words(start.key), earlier, terminal_text(given_out));
      std::fprintf(stderr, "plema export: %s\n", refusal.c_str());
      if (flags.json) {
        Json j = outcome_json("refused", kExitFailed, refusal);
        j["file"] = given_out;
        j["earlier_journal_id"] = journal->earlier()->id;
        print_json(j);
      }
      return kExitFailed;
    }
    if (!quiet) journal->warn_earlier();
  }
  struct ClearStep {
    ~ClearStep() { clear_interruption_step(); }
  } clear_step_on_leaving;
  if (journal) journal->started();

  // The module takes the name without its trailing blanks.
  const std::string out(platform::clip(o.out));
  auto window = std::make_shared<HeadlessWindow>(window_actions(o, false), o.out, o.erase);
  ProgressBar bar(stderr, !quiet);
  std::vector<std::string> held;
  window->on_message = [&](const platform::RecordedMessage& m) {
    bar.clear();
    if (quiet)
      held.push_back(one_line(m.text));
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

  WriteSummary summary;   // counts what the run writes, as it is written
  const HeadlessResult result = run_headless(run.procedure(), window);
  summary.finish();
  const std::optional<MissingPeriod>& missing = result.missing;
  const std::string& last_message = result.last_message;
  const double seconds = result.seconds;
  bar.clear();

  clear_interruption_step();   // the run is over: its own end is journaled below
  const bool finished = result.finished();
  const std::string outcome = missing ? missing_period_text(*missing) : one_line(last_message);
  const journal::Entry end =
      end_of_run(summary, out, o.erase, outcome, finished ? kExitOk : kExitFailed);
  if (journal) journal->ended(end);
  if (flags.json)
    print_json(summary_json(end, given_out, outcome, seconds, flags.dry_run, journal ? journal->id() : 0));
  if (!finished)
    for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
  if (missing) {
    std::fprintf(stderr, "%s\n", missing_period_text(*missing).c_str());
    return kExitFailed;
  }
  if (last_message == kMissingFields) {
    // The window's message names no field: say which option it was.
    if (std::string blank = blank_options(o); !blank.empty()) {
      const bool one = blank.find(',') == std::string::npos;
      std::fprintf(stderr, "the option%s %s %s empty or blank: give %s a value\n", one ? "" : "s",
                   blank.c_str(), one ? "is" : "are", one ? "it" : "each");
    }
  }
  if (!finished) return kExitFailed;
  if (quiet) return kExitOk;
  print_summary(summary, given_out, seconds);
  if (end.lines_written == 0) {
    // The run is sound, but a mistyped voucher or period looks just like it.
    std::fprintf(stderr, "plema export: warning: the selection holds no movements: %s; %s\n",
                 voucher_words(start.key).c_str(),
                 (o.erase ? terminal_text(given_out) + " was emptied"
                          : terminal_text(given_out) + " was left as it was").c_str());
  }
  if (journal) {
    if (const std::string compared = journal->compared(end); !compared.empty())
      std::fprintf(stderr, "plema export: %s\n", compared.c_str());
  }
  if (dry) {
    std::fprintf(stderr, "dry run: nothing was published; %s would hold:\n",
                 terminal_text(given_out).c_str());
    auto report = text_report(given_out, stderr);
    if (const auto found = verify_file(o.out, 0, *report)) report->finish(*found);
  }
  return kExitOk;
}

const Registration registration{
    "export", "export one voucher of an accounting period to the interface file",
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      auto flags = std::make_shared<ExportFlags>();
      add_db_option(sub, *db);
      add_window_options(sub, *options, true);
      sub.add_flag("--once", flags->once,
                   "refuse to export a voucher that the journal holds a completed export of "
                   "(same company, period, voucher and type): exit 1, nothing written");
      sub.add_flag("--dry-run", flags->dry_run,
                   "run the whole export into a temporary file and show what the file would "
                   "hold; nothing is published and nothing journaled");
      sub.add_flag("--json", flags->json,
                   "print the summary as one JSON object on standard output, for scripts");
      sub.add_flag("-q,--quiet", flags->quiet,
                   "print nothing after a run that ends with \"FIN DEL PROCESO\" (no bar, no "
                   "summary); a run that fails still says why");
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
