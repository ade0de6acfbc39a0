// plema batch: many exports at once, one job per period and voucher, each a
// call of the module on a thread of its own; a table of how each ended.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostapp/run/batch.h"
#include "hostapp/run/batch_preparation.h"
#include "hostapp/cli/close_report.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/repeated_warnings.h"
#include "hostapp/run/interruption.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/journal/journal.h"
#include "hostapp/lib/escape.h"
#include "hostapp/cli/readers_option.h"
#include "hostapp/lib/host_setup.h"
#include "procedure/module_interface.h"

namespace hostapp::cli {

using hostapp::run::BatchJob;
using hostapp::run::BatchRequest;
using hostapp::run::BatchRun;
using hostapp::run::check_name_pattern;
using hostapp::run::Interruption;
using hostapp::run::InterruptionStep;
using hostapp::run::job_file_in;
using hostapp::run::JobOutcome;
using hostapp::run::JobState;
using hostapp::run::kDefaultNamePattern;
using hostapp::run::kNamePlaceholders;
using hostapp::run::prepare_batch;
using hostapp::run::PreparedBatch;
using hostapp::run::voucher_too_long;

namespace {

// The options: what the batch is asked, with its periods as the line gives
// them (made BatchRequest::periods once checked), and how it tells the end.
struct Options : BatchRequest {
  std::vector<std::string> years;     // one at most, with the months
  std::vector<std::string> months;
  std::vector<std::string> given_periods;   // YYYY-MM
  unsigned readers = 0;     // connections reading a job's movements; 0: its share of the cores
  bool json = false;
  bool quiet = false;
};

// The wording is shared by the table, the total line and the JSON "outcome", so a change here also
// changes what programs read. The switch has no default, which lets the compiler warn of a state
// without a text.
const char* state_name(JobState s) {
  switch (s) {
    case JobState::Waiting: return "not started";
    case JobState::Running: return "running";
    case JobState::Finished: return "finished";
    case JobState::Failed: return "failed";
    case JobState::Skipped: return "skipped";
    case JobState::Interrupted: return "interrupted";
  }
  return "";
}

// Every job ended with "FIN DEL PROCESO", or was skipped as exported before.
bool all_good(const std::vector<JobOutcome>& outcomes) {
  // True for an empty list as well; prepare_batch refuses a batch without jobs, so success always
  // stands for at least one job.
  return std::all_of(outcomes.begin(), outcomes.end(), [](const JobOutcome& o) {
    return o.state == JobState::Finished || o.state == JobState::Skipped;
  });
}

// The array is indexed by the number of the JobState, so the states must stay within 0 to 5; a
// seventh needs a larger array.
struct Totals {
  std::size_t counts[6] = {};
  std::uint64_t lines = 0;
  Pesos debits = 0, credits = 0;
};

Totals totals_of(const std::vector<JobOutcome>& outcomes) {
  Totals t;
  for (const JobOutcome& o : outcomes) {
    ++t.counts[static_cast<int>(o.state)];
    // A job without totals is counted under its state but adds nothing to the sums.
    if (!o.totals) continue;
    t.lines += o.totals->lines;
    t.debits += o.totals->debits;
    t.credits += o.totals->credits;
  }
  return t;
}

// States that no job is in are left out: three finished jobs and one failed give "total: 4 jobs (3
// finished, 1 failed)" and then the sums. It covers all jobs, also those the quiet table hides.
std::string total_line(const std::vector<JobOutcome>& outcomes, double seconds) {
  const Totals t = totals_of(outcomes);
  std::string counts;
  for (JobState s : {JobState::Finished, JobState::Skipped, JobState::Failed, JobState::Interrupted,
                     JobState::Waiting, JobState::Running}) {
    const std::size_t n = t.counts[static_cast<int>(s)];
    if (n) counts += fmt::format("{}{} {}", counts.empty() ? "" : ", ", n, state_name(s));
  }
  return fmt::format("total: {} {} ({}); {} lines, debits {}, credits {}; {:.2f} s", outcomes.size(),
                     outcomes.size() == 1 ? "job" : "jobs", counts, t.lines, t.debits, t.credits,
                     seconds);
}

// What a job warns of: when it ended well, that it found no movements (a
// mistyped voucher or period looks just like it) and the module's messages
// other than its end message; whatever its end, what the run says of its
// lines and its file and the journal's warnings about its row.
// The module's messages of a job, the warnings of one kind past the first
// few counted in one line that names `file`.
std::vector<std::string> capped_messages(const std::vector<std::string>& messages, const std::string& file) {
  RepeatedWarnings repeated;
  std::vector<std::string> shown;
  for (const std::string& m : messages)
    if (m == plema::kEndMessage || repeated.take(m)) shown.push_back(m);
  for (std::string& more : repeated.more(file)) shown.push_back(std::move(more));
  return shown;
}

std::vector<std::string> job_warnings(const JobOutcome& o, const std::string& file) {
  std::vector<std::string> warnings;
  if (o.state == JobState::Finished) {
    if (o.totals && o.totals->lines == 0) warnings.push_back("no movements");
    for (const std::string& m : capped_messages(o.messages, file))
      if (m != plema::kEndMessage) warnings.push_back(m);
  }
  warnings.insert(warnings.end(), o.warnings.begin(), o.warnings.end());
  return warnings;
}

bool quiet_hides(const JobOutcome& o) {
  return (o.state == JobState::Finished || o.state == JobState::Skipped) && job_warnings(o, "").empty();
}

// The table of the jobs, and the total line. With `only_bad`, the jobs that
// ended well and warn of nothing are left out.
void print_table(const BatchRun& batch, const std::vector<JobOutcome>& outcomes, double seconds,
                 bool only_bad) {
  struct Row {
    std::string period, voucher, file, lines, debits, credits, seconds, outcome;
  };
  std::vector<Row> rows{{"period", "voucher", "file", "lines", "debits", "credits", "seconds", "outcome"}};
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const JobOutcome& o = outcomes[i];
    if (only_bad && quiet_hides(o)) continue;
    const BatchJob& j = batch.jobs()[i];
    const bool ran = o.state == JobState::Finished || o.state == JobState::Failed;
    std::string outcome = o.state == JobState::Finished ? o.message : state_name(o.state);
    if (o.state != JobState::Finished && !o.message.empty()) outcome += ": " + o.message;
    for (const std::string& w : job_warnings(o, j.file)) outcome += "; warning: " + w;
    rows.push_back({j.year + "-" + j.month, terminal_text(j.voucher), terminal_text(j.file),
                    o.totals ? std::to_string(o.totals->lines) : "-",
                    o.totals ? fmt::format("{}", o.totals->debits) : "-",
                    o.totals ? fmt::format("{}", o.totals->credits) : "-",
                    ran ? fmt::format("{:.2f}", o.seconds) : "-", terminal_text(outcome)});
  }
  // The outcome comes last and unpadded: a long warning of one job widens
  // no other row.
  std::size_t w[7] = {};
  for (const Row& r : rows) {
    const std::string* cells[] = {&r.period, &r.voucher, &r.file, &r.lines, &r.debits, &r.credits, &r.seconds};
    for (std::size_t c = 0; c < 7; ++c) w[c] = std::max(w[c], cells[c]->size());
  }
  for (const Row& r : rows)
    std::cout << fmt::format("{:<{}}  {:<{}}  {:<{}}  {:>{}}  {:>{}}  {:>{}}  {:>{}}  {}\n", r.period,
                             w[0], r.voucher, w[1], r.file, w[2], r.lines, w[3], r.debits, w[4],
                             r.credits, w[5], r.seconds, w[6], r.outcome);
  std::cout << total_line(outcomes, seconds) << "\n";
  std::cout.flush();
}

// The close reports written, by job; none for a job that published nothing.
using Pages = std::vector<std::optional<CloseReport>>;

void print_batch_json(const BatchRun& batch, const std::vector<JobOutcome>& outcomes, const Pages& pages,
                      const std::vector<std::string>& warnings, double seconds, int status) {
  Json jobs = Json::array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const JobOutcome& o = outcomes[i];
    const BatchJob& j = batch.jobs()[i];
    jobs.push_back(Json{{"period", j.year + "-" + j.month},
                        {"year", j.year},
                        {"month", j.month},
                        {"voucher", j.voucher},
                        {"type", batch.settings().type},
                        {"file", j.file},
                        {"outcome", state_name(o.state)},
                        {"message", o.message},
                        {"messages", capped_messages(o.messages, j.file)},
                        {"empty_selection", o.state == JobState::Finished && o.totals && o.totals->lines == 0},
                        {"warnings", job_warnings(o, j.file)},
                        {"lines", o.totals ? Json(o.totals->lines) : Json(nullptr)},
                        {"documents", o.totals ? Json(o.totals->documents) : Json(nullptr)},
                        {"debits", o.totals ? json_amount(o.totals->debits) : Json(nullptr)},
                        {"credits", o.totals ? json_amount(o.totals->credits) : Json(nullptr)},
                        {"seconds", json_seconds(o.seconds)},
                        {"started", json_seconds(o.started)},
                        {"ended", json_seconds(o.ended)},
                        {"journal_id", o.journal_id ? Json(o.journal_id) : Json(nullptr)}});
    if (i < pages.size() && pages[i]) jobs.back()["report"] = pages[i]->json;
  }
  const Totals t = totals_of(outcomes);
  const auto count = [&](JobState s) { return t.counts[static_cast<int>(s)]; };
  print_json(Json{{"jobs", jobs},
                  {"total",
                   {{"jobs", outcomes.size()},
                    {"finished", count(JobState::Finished)},
                    {"skipped", count(JobState::Skipped)},
                    {"failed", count(JobState::Failed)},
                    {"interrupted", count(JobState::Interrupted)},
                    {"not_started", count(JobState::Waiting) + count(JobState::Running)},
                    {"lines", t.lines},
                    {"debits", json_amount(t.debits)},
                    {"credits", json_amount(t.credits)},
                    {"seconds", json_seconds(seconds)}}},
                  {"warnings", warnings},
                  {"exit_status", status}});
}

// The progress on a terminal: one bar of the jobs done out of all.
class JobsBar {
 public:
  // Draws only when standard error is a terminal; in a file or a pipe the control sequences would
  // be noise.
  JobsBar() : enabled_(isatty(STDERR_FILENO) == 1) {}
  void show(const std::vector<JobOutcome>& outcomes) {
    if (!enabled_) return;
    std::size_t done = 0, running = 0;
    // Failed, skipped and interrupted jobs count as done too, so the bar fills up even when jobs
    // go wrong.
    for (const JobOutcome& o : outcomes) {
      if (o.state == JobState::Running) ++running;
      else if (o.state != JobState::Waiting) ++done;
    }
    constexpr std::size_t kWidth = 30;
    // Multiplies before dividing, because whole-number division drops the fraction: 7 of 20 jobs
    // give 7 * 30 / 20 = 10 marks, while 7 / 20 alone would be 0. An empty list gets a full bar
    // instead of a division by zero.
    const std::size_t filled = outcomes.empty() ? kWidth : done * kWidth / outcomes.size();
    // Goes back to the start of the line and erases it before drawing, so a shorter text leaves
    // nothing of a longer one behind.
    const std::string text = fmt::format("\r\033[K[{}{}] {}/{} jobs done, {} running",
                                         std::string(filled, '#'), std::string(kWidth - filled, '.'),
                                         done, outcomes.size(), running);
    // An unchanged bar is not written again, which spares the terminal needless redraws when the
    // callback comes without news.
    if (text == shown_) return;
    shown_ = text;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  void clear() {
    // Nothing was ever drawn, as when standard error is no terminal: no escape sequence may go out
    // then either.
    if (shown_.empty()) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_.clear();
  }

 private:
  bool enabled_;
  std::string shown_;
};

// Shared by the main thread and the signal step. printed, bar and pages are touched only under the
// mutex; warnings is filled before the signal step is set up and only read afterwards.
struct Report {
  std::mutex mutex;   // the watcher of signals and the main thread print
  bool printed = false;
  JobsBar bar;
  Pages pages;
  std::vector<std::string> warnings;   // about the options
};

void report(Report& r, const BatchRun& batch, const Options& o, double seconds, int status) {
  std::lock_guard lock(r.mutex);
  if (r.printed) return;
  r.printed = true;
  r.bar.clear();
  const auto outcomes = batch.outcomes();
  // What the journal says is told even when quiet.
  for (const std::string& line : batch.recovered()) std::fprintf(stderr, "plema batch: %s\n", line.c_str());
  if (std::string journal = batch.journal_warning(); !journal.empty())
    std::fprintf(stderr, "plema batch: warning: %s\n", journal.c_str());
  if (o.json) {
    std::vector<std::string> warnings = r.warnings;
    if (std::string journal = batch.journal_warning(); !journal.empty()) warnings.push_back(std::move(journal));
    print_batch_json(batch, outcomes, r.pages, warnings, seconds, status);
    return;
  }
  if (!o.quiet || !std::all_of(outcomes.begin(), outcomes.end(), quiet_hides))
    print_table(batch, outcomes, seconds, o.quiet);
  // A page that is not there, or does not say ready and reconciled, is
  // told even when quiet.
  for (const auto& page : r.pages)
    if (page && (!o.quiet || !page->ok))
      std::fprintf(stderr, "plema batch: %s%s\n", page->ok ? "" : "warning: ", page->line.c_str());
}

// The periods asked for, in the order given: --year with each --month,
// then each --period.
std::vector<std::pair<std::string, std::string>> periods_asked(const Options& o) {
  if (o.years.size() > 1)
    throw UsageError("--year takes one year; for periods of several years give each as --period YYYY-MM, "
                     "e.g. --period 2026-12 --period 2027-01");
  // Beside --period, a lone --year or --month is one half of another way
  // of naming periods: said so, not that the other half is missing.
  if (o.years.empty() != o.months.empty() && !o.given_periods.empty())
    throw UsageError(o.years.empty()
                         ? "--month goes with --year; a --period carries its own month: give the period as "
                           "--period YYYY-MM, or add --year"
                         : "--year goes with --month; a --period carries its own year: leave --year out, or "
                           "add --month");
  if (o.years.empty() != o.months.empty())
    throw UsageError(o.years.empty() ? "--month needs --year (or give each period as --period YYYY-MM)"
                                     : "--year needs --month (or give each period as --period YYYY-MM)");
  if (o.years.empty() && o.given_periods.empty())
    throw UsageError("no period given: --year YYYY with --month MM, or --period YYYY-MM, each repeatable");
  std::vector<std::pair<std::string, std::string>> periods;
  for (const std::string& month : o.months) periods.emplace_back(o.years.front(), month);
  for (const std::string& period : o.given_periods) periods.emplace_back(period.substr(0, 4), period.substr(5));
  return periods;
}

void check_batch_options(const Options& o) {
  if (o.all_vouchers && !o.vouchers.empty())
    throw UsageError("--voucher and --all-vouchers exclude each other: name the vouchers or take all");
  std::error_code ec;
  if (!std::filesystem::is_directory(o.out_dir, ec))
    throw UsageError("--out-dir " + o.out_dir + " is no folder: create it first");
  if (!o.trace_dir.empty() && !std::filesystem::is_directory(o.trace_dir, ec))
    throw UsageError("--trace-dir " + o.trace_dir + " is no folder: create it first");
  if (!o.report_dir.empty() && !std::filesystem::is_directory(o.report_dir, ec))
    throw UsageError("--report-dir " + o.report_dir + " is no folder: create it first");
  if (const std::string why = check_name_pattern(o.name_pattern); !why.empty()) throw UsageError(why);
}

// The batch made ready, from the options read: the line checked first.
PreparedBatch prepare(const Options& o) {
  BatchRequest r = o;
  r.periods = periods_asked(o);   // a command line without a sound period is refused first
  check_batch_options(o);
  return prepare_batch(r, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

// What a signal says of a job still running: what became of its file.
std::string stopped_job(const Interruption& i, const BatchJob& job) {
  using State = platform::DroppedFile::State;
  for (const platform::DroppedFile& f : i.dropped) {
    if (f.name != job.file) continue;
    if (f.state == State::Published)
      return std::string("stopped by ") + i.name + " after its file was written in full";
    if (f.state == State::InPlace)
      return std::string("stopped by ") + i.name +
             ": the file was written in place and holds the lines written so far";
  }
  // Reached when no dropped file bears the job's name, or when its state is neither of the two
  // above.
  return std::string("stopped by ") + i.name + ": the file keeps its earlier content";
}

int run_batch(const Options& o) {
  set_readers(o.readers);
  PreparedBatch prepared = prepare(o);
  Module module;
  BatchRun batch(module.procedure(), std::move(prepared.jobs), prepared.settings);
  // A code longer than the window takes would be cut to another voucher's:
  // such a job fails, the others run.
  for (std::size_t i = 0; i < batch.jobs().size(); ++i)
    if (const std::string why = voucher_too_long(batch.jobs()[i].voucher); !why.empty()) batch.fail(i, why);

  Report rep;
  rep.warnings = std::move(prepared.warnings);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // SIGINT, SIGTERM, SIGHUP: no job starts after one, the running ones end
  // as interrupted and their files keep their earlier content (their
  // temporary files dropped); the table tells which ended and how.
  const InterruptionStep on_signal([&](Interruption& i) {
    batch.interrupt([&](const BatchJob& job) { return stopped_job(i, job); });
    // The table first: the journal's ends may wait for the database, and
    // the process ends soon whatever they wait for.
    report(rep, batch, o, elapsed(), i.status);
    std::fflush(nullptr);
    i.told = true;
    const std::string warned = batch.journal_warning();
    batch.write_journal_ends(i.status, std::string("not started: the batch was stopped by ") + i.name, i.dropped);
    if (const std::string now = batch.journal_warning(); now != warned)
      std::fprintf(stderr, "plema batch: warning: %s\n", now.c_str());
  });

  batch.run([&] {
    std::lock_guard lock(rep.mutex);
    if (!rep.printed) rep.bar.show(batch.outcomes());
  });
  int status = all_good(batch.outcomes()) ? kExitOk : kExitFailed;
  if (!o.report_dir.empty()) {
    // The page of each file published, from its bytes and the job's row.
    const auto outcomes = batch.outcomes();
    Pages pages(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].state != JobState::Finished) continue;
      const BatchJob& job = batch.jobs()[i];
      pages[i] = write_close_report(o.db, job.file, job_file_in(job, o.report_dir, ".html"), batch.entry(i));
      if (!pages[i]->written) status = kExitFailed;
    }
    std::lock_guard lock(rep.mutex);
    rep.pages = std::move(pages);
  }
  report(rep, batch, o, elapsed(), status);
  return status;
}

// Follows the validators' convention: the returned text is the error, and an empty one accepts the
// value.
CLI::Validator jobs_check() {
  return CLI::Validator(
      [](const std::string& s) -> std::string {
        // The order of the tests protects stoi: at most four characters cannot overflow an int,
        // and digits alone cannot make it throw. "0" is refused because 0 in Options::jobs stands
        // for an option not given.
        if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }) || std::stoi(s) < 1)
          return "--jobs is a number of threads from 1 to 9999";
        return "";
      },
      "");
}

PLEMA_COMMAND command{
    "batch", "export many vouchers and periods at once, each on a thread of its own",
    Files::Exports, JsonOption::OutcomeAndSignals,
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<Options>();
      add_db_option(sub, o->db);
      sub.add_option("--year", o->years, "accounting year, four digits, of every --month")
          ->check(year_check())
          ->option_text("YYYY");
      sub.add_option("--month", o->months, "accounting month, 1 to 12, of the --year; repeatable")
          ->transform(month_check())
          ->option_text("MM");
      sub.add_option("--period", o->given_periods,
                     "an accounting period of any year, repeatable: a December-January close is "
                     "--period 2026-12 --period 2027-01")
          ->transform(period_check())
          ->option_text("YYYY-MM");
      auto* voucher = sub.add_option("--voucher", o->vouchers,
                                     fmt::format("voucher code, repeatable (default {})", plema::kDefaultVoucher))
                          ->option_text("CODE");
      sub.add_flag("--all-vouchers", o->all_vouchers,
                   "every voucher with movements in each period asked for")
          ->excludes(voucher);
      sub.add_option("--type", o->type,
                     fmt::format("transfer type: N Nomina, L Liquidacion, P Provision (default {})",
                                 plema::kDefaultTransferType))
          ->transform(type_check())
          ->option_text("N|L|P");
      sub.add_option("--company", o->company,
                     "company of the accounting periods (default: the setting CIAUSR)")
          ->option_text("CIA");
      sub.add_option("--site", o->site, "company code of the header lines (default: the setting IDSEDE)")
          ->option_text("CODE");
      sub.add_option("--out-dir", o->out_dir, "the folder the interface files are written in")
          ->required()
          ->option_text("DIR REQUIRED");
      sub.add_option("--name", o->name_pattern,
                     std::string("the file name of each job, placeholders ") + kNamePlaceholders +
                         " (default " + kDefaultNamePattern + ")")
          ->option_text("PATTERN");
      sub.add_option("--jobs", o->jobs,
                     "jobs run at once (default: the number of cores, at most the number of jobs)")
          ->check(jobs_check())
          ->option_text("N");
      add_readers_option(sub, o->readers, "the cores shared out between the jobs that run at once");
      auto* erase = sub.add_flag("--erase", o->erase, "empty each file first");
      sub.add_flag("--append")
          ->description("add the lines after those already in each file (the default)")
          ->excludes(erase);
      sub.add_flag("--once", o->once,
                   "skip the jobs the journal of exports holds as exported, and report them");
      sub.add_option("--trace-dir", o->trace_dir,
                     "append each job's trace lines to FILE.trace in this folder (they are written "
                     "when the setting \"Visualizar DLL PLEMA\" is not 0; while it is 0 or missing, "
                     "a warning and no file)")
          ->option_text("DIR");
      sub.add_option("--report-dir", o->report_dir,
                     "write the close report of each file published into this folder, as "
                     "NAME.html (see plema report)")
          ->option_text("DIR");
      sub.add_option("--set", o->sets, "a host setting for this run, repeatable")
          ->check(setting_check())
          ->option_text("NAME=VALUE");
      sub.add_flag("--json", o->json, "the table as one JSON document on standard output");
      sub.add_flag("-q,--quiet", o->quiet,
                   "print the table only when a job did not finish or warns (no movements, a "
                   "warning of the module, a line the ERP would refuse, a repeat, a journal row "
                   "not written), and then only those jobs");
      sub.footer(
          "One job per period and voucher, each an export as plema export runs it, on a thread "
          "and connection of its own. At the end a table of the jobs and a total line on standard "
          "output. Exit status: 0 when every job ended with \"FIN DEL PROCESO\" (or was skipped "
          "by --once), 1 when any did not (the others still run), 2 for a wrong command line. "
          "SIGINT, SIGTERM, SIGHUP: the running jobs end as interrupted and their files keep "
          "their earlier content; exit status 128 + the signal.");
      return [o] { return run_batch(*o); };
    }};

}  // namespace
}  // namespace hostapp::cli
