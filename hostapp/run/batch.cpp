/*
 * Plans a batch's jobs, each with the file it writes, and runs them on a pool of threads.
 * plan_jobs turns periods, vouchers and a checked name pattern into jobs and refuses the batch
 * when two would share a file, a name is too long or a folder is absent. BatchRun::run writes the
 * journal rows on the calling thread, starts the workers, reports changes while they run, joins
 * them, completes the rows still pending and then lets go of the claims. Each worker takes an
 * index from next_job and carries that job through trace file, export and journal row to end_job.
 * jobs_, outcomes_, runs_ and journal_failed_ share that index, and mutex_ guards the outcomes and
 * flags once the workers run.
 */
#include "hostapp/run/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "hostapp/run/outcome.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"
#include "hostapp/run/headless_run.h"
#include "hostapp/run/window_options.h"
#include "hostapp/journal/journal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/writing_turn.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"
#include "platform/file_names.h"

namespace hostapp::run {
namespace {

constexpr std::size_t kMaxFileName = 254;   // what the window's file-name entry holds

// This list, field() and kNamePlaceholders must agree: a name added here alone would pass
// check_name_pattern and expand to the site.
const std::vector<std::string>& placeholder_names() {
  static const std::vector<std::string> names{"year", "month", "voucher", "type", "company", "site"};
  return names;
}

// Any name not tested above the last line gives the site, so the name must already have passed
// check_name_pattern.
std::string field(const NameFields& f, std::string_view name) {
  if (name == "year") return f.year;
  if (name == "month") return f.month;
  if (name == "voucher") return f.voucher;
  if (name == "type") return f.type;
  if (name == "company") return f.company;
  return f.site;
}

// Compares plain byte ranges, so the locale plays no part and each byte of a multibyte UTF-8
// letter is refused. A leading '.' is refused too: the value ".." becomes "%2E.", which is neither
// a hidden file nor the parent folder.
bool kept_in_name(unsigned char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || (c == '.' && !first);
}

}  // namespace

// Since '%' is itself escaped, a kept text cannot be mistaken for an escape: "A/1" gives "A%2F1",
// while the value "A%2F1" gives "A%252F1".
std::string file_name_part(std::string_view value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Without the unsigned cast a byte above 127 could be negative where char is signed, and c >>
    // 4 would index outside hex.
    const auto c = static_cast<unsigned char>(value[i]);
    if (kept_in_name(c, i == 0)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Reads the pattern from left to right and answers with the first fault found. "{year}-{voucher"
// fails at its second '{', "year}" at its '}', and "{a{year}" as the unknown placeholder "a{year".
std::string check_name_pattern(std::string_view pattern) {
  if (pattern.empty()) return "the name pattern is empty";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '}') return "a '}' in the name pattern closes no placeholder";
    if (pattern[i] != '{') continue;
    const std::size_t end = pattern.find('}', i);
    if (end == std::string_view::npos) return "a '{' in the name pattern opens no placeholder";
    const std::string name(pattern.substr(i + 1, end - i - 1));
    const auto& names = placeholder_names();
    if (std::find(names.begin(), names.end(), name) == names.end())
      return "the name pattern holds {" + name + "}; the placeholders are " + kNamePlaceholders;
    // Jumps to the closing brace, which the loop then steps over, so the '}' test above sees just
    // braces outside a placeholder.
    i = end;
  }
  return "";
}

// The pattern must have passed check_name_pattern: with an unclosed '{', end would be npos and the
// loop would start again from the beginning. Text outside the placeholders is copied as it is, so
// a '/' in the pattern makes a subfolder, while one inside a value becomes %2F.
std::string expand_name(std::string_view pattern, const NameFields& fields) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      out += pattern[i];
      continue;
    }
    const std::size_t end = pattern.find('}', i);
    out += file_name_part(field(fields, pattern.substr(i + 1, end - i - 1)));
    i = end;
  }
  return out;
}

std::vector<BatchJob> plan_jobs(const std::vector<PeriodVouchers>& periods, const std::string& dir,
                                const std::string& pattern, const NameFields& common) {
  std::vector<BatchJob> jobs;
  std::set<std::pair<std::string, std::string>> seen_periods;
  std::map<std::string, std::size_t> by_file;
  for (const PeriodVouchers& p : periods) {
    // A period counts at its first mention; the voucher list of a later mention is not looked at.
    if (!seen_periods.insert({p.year, p.month}).second) continue;
    std::set<std::string> seen;
    for (const std::string& voucher : p.vouchers) {
      if (!seen.insert(voucher).second) continue;
      // Starts from the fields common to the batch (type, company, site) and fills in the three
      // that vary by job.
      NameFields f = common;
      f.year = p.year;
      f.month = p.month;
      f.voucher = voucher;
      const std::string name = expand_name(pattern, f);
      const std::string file = (std::filesystem::path(dir) / name).string();
      // The length is that of the whole path in bytes, folder included, so a long --out-dir uses
      // up the room and an accented letter counts more than once.
      if (file.size() > kMaxFileName)
        throw UsageError("the file name " + file + " has " + std::to_string(file.size()) +
                         " characters; at most " + std::to_string(kMaxFileName) +
                         " fit: give a shorter --out-dir or --name");
      // The key is the resolved path, so two spellings of one file collide. The value is the index
      // the job will get from push_back below; on a collision emplace leaves the first entry in
      // place, and `at` leads to the earlier job for the message. With {year}{month}.txt, vouchers
      // 01 and 02 of one month collide.
      const auto [at, fresh] = by_file.emplace(platform::resolved_path(file), jobs.size());
      if (!fresh) {
        const BatchJob& other = jobs[at->second];
        throw UsageError("the jobs " + other.year + "-" + other.month + " voucher " + other.voucher +
                         " and " + p.year + "-" + p.month + " voucher " + voucher +
                         " would both write " + file +
                         ": put what tells them apart ({year}{month}, {voucher}) in --name");
      }
      jobs.push_back({p.year, p.month, voucher, file, name});
    }
  }
  // A subfolder the pattern names must be there, as --out-dir must: found
  // before any job runs, not by each job that would fail on it.
  for (const BatchJob& job : jobs) {
    const std::filesystem::path folder = std::filesystem::path(job.file).parent_path();
    // With an error code, a folder that cannot be examined counts as absent instead of throwing
    // filesystem_error. An empty parent means the current folder and needs no check.
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      throw UsageError("--name " + pattern + ": the folder " + folder.string() + " of " + job.file +
                       " does not exist: create it first");
  }
  return jobs;
}

std::string job_file_in(const BatchJob& job, const std::string& dir, std::string_view suffix) {
  if (dir.empty()) return "";
  std::string name;
  // Example: the name "2024/01-V1.txt" with the suffix ".html" gives "2024%2F01-V1.txt.html", one
  // file directly in dir.
  for (const char c : job.name) name += c == '/' ? std::string("%2F") : std::string(1, c);
  return (std::filesystem::path(dir) / (name + std::string(suffix))).string();
}

std::vector<std::string> vouchers_with_movements(Connection& db, const std::string& year,
                                                 const std::string& month) {
  auto rows = db.query(
      "SELECT DISTINCT COMPROBANTE FROM MCN WHERE ANO_N = $1 AND MES_N = $2 ORDER BY COMPROBANTE",
      {year, month});
  std::vector<std::string> vouchers;
  for (;;) {
    const Rows::Step step = rows->next();
    if (step == Rows::Step::End) break;
    // A read that breaks off throws, so a partial list never passes for the whole period. Rows
    // without a voucher code are left out below.
    if (step == Rows::Step::Error) throw DatabaseError(rows->error());
    if (!rows->is_null(0)) vouchers.emplace_back(rows->text(0));
  }
  return vouchers;
}

// The per-job vectors are sized from the member jobs_, because the parameter has been moved from
// by then. This relies on jobs_ being declared before them in the class, as members are
// initialized in that order.
BatchRun::BatchRun(Module::Procedure procedure, std::vector<BatchJob> jobs, BatchSettings settings)
    : procedure_(procedure),
      jobs_(std::move(jobs)),
      settings_(std::move(settings)),
      outcomes_(jobs_.size()),
      runs_(jobs_.size()),
      journal_failed_(jobs_.size(), false) {}

BatchRun::~BatchRun() = default;

// Has its effect through the state alone: run, open_journal and next_job pass over a job that is
// not Waiting, so it gets neither a row nor a thread.
void BatchRun::skip(std::size_t job, std::string why) {
  std::lock_guard lock(mutex_);
  outcomes_[job].state = JobState::Skipped;
  outcomes_[job].message = std::move(why);
}

void BatchRun::fail(std::size_t job, std::string why) {
  std::lock_guard lock(mutex_);
  outcomes_[job].state = JobState::Failed;
  outcomes_[job].message = std::move(why);
}

// The journal's warning is added to the copy, not to the stored outcome: repeated calls do not
// pile it up, and end_job, which replaces the stored outcome whole, cannot lose it.
std::vector<JobOutcome> BatchRun::outcomes() const {
  std::lock_guard lock(mutex_);
  std::vector<JobOutcome> outcomes = outcomes_;
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    if (journal_failed_[i]) outcomes[i].warnings.push_back(journal_warning_);
  return outcomes;
}

std::string BatchRun::journal_warning() const {
  std::lock_guard lock(mutex_);
  return journal_warning_;
}

journal::Entry BatchRun::entry(std::size_t job) const {
  return runs_[job] ? runs_[job]->row() : journal::Entry{};
}

std::vector<std::string> BatchRun::recovered() const {
  std::lock_guard lock(mutex_);
  return recovered_;
}

// The check of interrupted_ and the change to Running happen under one lock, so interrupt() either
// sees the job as Running and marks it, or keeps it from starting. next_ moves forward under the
// same lock, so no two threads get one job.
std::optional<std::size_t> BatchRun::next_job() {
  std::lock_guard lock(mutex_);
  while (!interrupted_ && next_ < jobs_.size()) {
    const std::size_t i = next_++;
    if (outcomes_[i].state != JobState::Waiting) continue;
    outcomes_[i].state = JobState::Running;
    change_ = true;
    changed_.notify_all();
    return i;
  }
  return std::nullopt;
}

// Replaces the whole outcome, including the journal_id that open_journal stored, which is why
// run_job fills that in again.
void BatchRun::end_job(std::size_t index, JobOutcome outcome) {
  std::lock_guard lock(mutex_);
  // A job marked interrupted stays so: its file is no longer its own to publish.
  if (outcomes_[index].state == JobState::Interrupted) return;
  outcomes_[index] = std::move(outcome);
  change_ = true;
  changed_.notify_all();
}

// `why` is called with mutex_ held, so it must not call a method of this object that locks.
// Waiting jobs keep their state, by which write_journal_ends later knows that they never started.
void BatchRun::interrupt(const std::function<std::string(const BatchJob&)>& why) {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    if (outcomes_[i].state != JobState::Running) continue;
    outcomes_[i].state = JobState::Interrupted;
    outcomes_[i].message = why(jobs_[i]);
  }
  change_ = true;
  changed_.notify_all();
}

// The first reason is kept for the batch; later failures just mark their jobs. It locks mutex_, so
// the caller must not hold it.
void BatchRun::warn_journal(const std::string& reason, const std::vector<std::size_t>& jobs) {
  std::lock_guard lock(mutex_);
  if (journal_warning_.empty())
    journal_warning_ = run::journal_warning("of each job is not recorded in the journal of exports", reason);
  for (const std::size_t i : jobs) journal_failed_[i] = true;
}

// The rows of every job about to run, written before any job reads: a
// job killed with the process stays visible as unfinished. Each job's
// voucher is claimed with its row and held until the batch ends; with
// --once, a voucher exported before is skipped and one that another run
// exports now fails, and a journal that cannot be read or written stops
// the batch before any job runs.
void BatchRun::open_journal() {
  // Without the journal runs_ stays empty and `once` is not consulted: every waiting job runs and
  // leaves no row.
  if (!settings_.journal) return;
  // The jobs from `first` on that are to run: none of them gets its row.
  auto refuse_or_warn = [&](const std::exception& e, std::size_t first) {
    if (settings_.once)
      throw CommandFailure(std::string("--once: the journal of exports cannot be read or written, so "
                                       "no job can be checked against it: ") + e.what());
    // Jobs before `first` have had their answer already. If begin throws at job 2 of jobs 0 to 4,
    // jobs 2, 3 and 4 that still wait carry the warning and run without a row, while 0 and 1 keep
    // what they have.
    std::vector<std::size_t> unrecorded;
    for (std::size_t i = first; i < jobs_.size(); ++i)
      if (outcomes_[i].state == JobState::Waiting) unrecorded.push_back(i);
    warn_journal(e.what(), unrecorded);
  };
  try {
    claims_ = std::make_unique<journal::Journal>(settings_.db);
  } catch (const DatabaseError& e) {
    refuse_or_warn(e, 0);
    return;
  }
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (outcomes_[i].state != JobState::Waiting) continue;
    const BatchJob& job = jobs_[i];
    auto run = std::make_unique<JournaledRun>(run_start({settings_.company, job.year, job.month, job.voucher,
                                                         settings_.type},
                                                        settings_.site, "batch", job.file, settings_.erase));
    journal::Begun::Answer answer;
    try {
      answer = run->begin(*claims_, settings_.once);
    } catch (const DatabaseError& error) {
      refuse_or_warn(error, i);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // Collected before the answer is looked at, so that a job then skipped or failed still
      // passes on the rows its claim completed.
      for (const journal::Entry& r : run->recovered()) recovered_.push_back(recovered_line(r));
    }
    switch (answer) {
      case journal::Begun::Answer::ExportedBefore:
        outcomes_[i].state = JobState::Skipped;
        outcomes_[i].message = fmt::format("exported before (journal #{}, {}, to {})", run->earlier()->id,
                                           run->earlier()->ended, run->earlier()->output);
        break;
      case journal::Begun::Answer::InFlight:
        outcomes_[i].state = JobState::Failed;
        outcomes_[i].message =
            "being exported now by " + (run->in_flight() ? describe(*run->in_flight())
                                                         : std::string("another run, whose row is not written yet")) +
            "; with --once it is not exported twice";
        break;
      case journal::Begun::Answer::Undecided:
        outcomes_[i].state = JobState::Failed;
        outcomes_[i].message = undecided_words(run->undecided()) + "; with --once it is not exported";
        break;
      case journal::Begun::Answer::Started:
        // This is the one answer that leaves the job Waiting and fills runs_. For the others the
        // run is dropped here, and the later journal steps pass over a job whose entry is null.
        outcomes_[i].journal_id = run->id();
        runs_[i] = std::move(run);
        break;
    }
  }
}

// On failure just the message is set: the state is already Failed from run_job, which then skips
// the export but still completes the journal row.
bool BatchRun::open_job_trace(const BatchJob& job, JobOutcome& out) {
  if (settings_.trace_dir.empty()) return true;
  try {
    open_trace_file(trace_file_of(job, settings_.trace_dir));
    return true;
  } catch (const std::runtime_error& e) {
    out.message = e.what();
    return false;
  }
}

// Null means that no turn is needed, not that one was refused; callers hold the result in a local
// for as long as they write.
std::unique_ptr<WritingTurn> BatchRun::writing_turn(std::chrono::milliseconds patience) const {
  if (!settings_.writes_take_turns) return nullptr;
  return std::make_unique<WritingTurn>(patience);
}

// The function returned refers to the worker's own journal pointer and must not be used after
// work() has ended.
RowWriter BatchRun::writer(std::unique_ptr<journal::Journal>& journal) const {
  return [this, &journal](const std::function<void(journal::Journal&)>& write) {
    // The turn comes before the journal is opened, so that the opening too falls between the jobs'
    // readings.
    const auto turn = writing_turn();
    if (!journal) journal = std::make_unique<journal::Journal>(settings_.db);
    write(*journal);
  };
}

void BatchRun::export_job(std::size_t index, const BatchJob& job, JobOutcome& out, WriteSummary& summary,
                          std::unique_ptr<journal::Journal>& journal) {
  JournaledRun* run = runs_[index].get();
  if (run)
    run->watch_publication(summary, writer(journal),
                           [this, index](const std::string&, const std::string& reason) { warn_journal(reason, {index}); });
  // Ends the watch on every way out, an exception included, since the writer given to it refers to
  // objects that belong to the callers of this method.
  struct Unwatch {
    JournaledRun* run;
    ~Unwatch() {
      if (run) run->unwatch();
    }
  } unwatch{run};
  WindowOptions o;
  o.year = job.year;
  o.month = job.month;
  o.voucher = job.voucher;
  o.type = settings_.type;
  o.erase = settings_.erase;
  auto window = std::make_shared<HeadlessWindow>(window_actions(o, false), job.file, settings_.erase);
  window->on_message = [&](const platform::RecordedMessage& m) { out.messages.push_back(m.text); };
  const HeadlessResult result = run_headless(procedure_, window);
  // Closes the summary even when the run failed, because record_job reads it for the row in both
  // cases.
  summary.finish();
  close_trace_file();
  out.seconds = result.seconds;
  // A missing period is told first, whatever the last message was. Just the finished branch
  // changes the state; the other two leave it Failed and say why.
  if (result.missing) {
    out.message = missing_period_text(*result.missing);
  } else if (result.finished()) {
    out.state = JobState::Finished;
    out.message = result.last_message;
    out.totals = summary.findings().totals;
    out.warnings = line_warnings(summary, job.file);
  } else {
    out.message = result.last_message.empty() ? "the window closed without a message"
                                              : result.last_message;
  }
}

void BatchRun::record_job(std::size_t index, const WriteSummary& summary, JobOutcome& out,
                          std::unique_ptr<journal::Journal>& journal) {
  JournaledRun* run = runs_[index].get();
  if (!run) return;
  // Built for failed jobs too; when the trace file could not be opened, the summary is one to
  // which nothing was written.
  const journal::Entry end = end_of_run(summary, jobs_[index].file, settings_.erase, out.message,
                                        out.state == JobState::Finished ? kExitOk : kExitFailed);
  // A repeat is told as plema export tells it: the earlier export, then
  // what the file now holds beside it.
  if (const auto& earlier = run->earlier()) {
    out.warnings.push_back(exported_before(run->row().key, *earlier));
    if (out.state == JobState::Finished) out.warnings.push_back(run->compared(end));
  }
  // A row that cannot be written is a warning: the job's state and its file stand as they are.
  try {
    run->end(end, writer(journal));
  } catch (const DatabaseError& e) {
    warn_journal(e.what(), {index});
  }
}

void BatchRun::run_job(std::size_t index, std::unique_ptr<journal::Journal>& journal) {
  const BatchJob& job = jobs_[index];
  JobOutcome out;
  // Failed until export_job proves otherwise, so a step that stops early needs to give just its
  // message.
  out.state = JobState::Failed;
  out.started = since_began();
  if (runs_[index]) runs_[index]->starts_writing();
  out.journal_id = runs_[index] ? runs_[index]->id() : 0;
  WriteSummary summary;   // what this thread's run writes, as it is written
  read_before(settings_.settings_read);
  if (open_job_trace(job, out)) export_job(index, job, out, summary, journal);
  // Made one line before record_job, so that the journal row and the outcome carry the same text.
  out.message = one_line(std::move(out.message));
  record_job(index, summary, out, journal);
  out.journal_id = runs_[index] ? runs_[index]->id() : 0;   // a row that waited is written by now
  out.ended = since_began();
  end_job(index, std::move(out));
}

// Called in two ways: by run() with status 0 after the workers have ended, to write what is still
// pending, and with a signal's status, when workers may still be running.
void BatchRun::write_journal_ends(int interrupted_status, const std::string& why_not_started,
                                  const std::vector<platform::DroppedFile>& dropped) {
  // Interrupted, the process must end soon: a turn that the jobs still
  // reading keep from it would only hold up the end. Their rows stay
  // unfinished, as those of a killed run.
  const bool signal = interrupted_status != 0;
  const auto turn = writing_turn(signal ? kSignalPatience : journal::kPatience);
  if (turn && !turn->taken()) return;
  std::vector<journal::Entry> ends;
  std::vector<std::size_t> ended;   // the jobs of those rows
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (!runs_[i]) continue;
    JobOutcome o;
    {
      // Copies the outcome under the lock because a worker may be ending this job now; the choice
      // below then rests on one consistent state.
      std::lock_guard lock(mutex_);
      o = outcomes_[i];
    }
    const bool never_started = signal && o.state == JobState::Waiting;
    std::optional<journal::Entry> end;
    if (o.state == JobState::Interrupted || never_started)
      end = runs_[i]->signal_end(never_started ? why_not_started : o.message, interrupted_status, dropped);
    else
      end = runs_[i]->pending_end();   // ended, its row not written
    // No end means that there is nothing left to write for this job. ends and ended grow together,
    // so that a failure below can mark the right jobs.
    if (!end) continue;
    ends.push_back(std::move(*end));
    ended.push_back(i);
  }
  if (ends.empty()) return;
  try {
    // A signal's ends must come soon: together they wait for no long reading.
    const auto until = std::chrono::steady_clock::now() + kSignalPatience;
    journal::Journal j(settings_.db);
    for (const journal::Entry& e : ends) {
      // One deadline covers all the rows: what the first write uses is taken from the next. Past
      // the deadline the rest is negative and is raised to 0, so the remaining rows are tried
      // without waiting.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      j.finish(e, signal ? std::max(left, std::chrono::milliseconds(0)) : journal::kPatience);
    }
  } catch (const DatabaseError& e) {
    warn_journal(e.what(), ended);
  }
}

void BatchRun::work() {
  std::unique_ptr<journal::Journal> journal;
  while (const auto index = next_job()) run_job(*index, journal);
  // The journal and the thread's connection are closed before the thread is counted out, so when
  // run() sees no running threads, both are gone.
  journal.reset();
  disconnect();
  std::lock_guard lock(mutex_);
  --running_threads_;
  change_ = true;
  changed_.notify_all();
}

double BatchRun::since_began() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
}

// The calling thread runs no job itself: it prepares, waits and reports, then finishes the
// journal.
void BatchRun::run(const std::function<void()>& on_change, int tick_ms) {
  began_ = std::chrono::steady_clock::now();
  std::size_t waiting = 0;
  for (const JobOutcome& o : outcomes_)
    if (o.state == JobState::Waiting) ++waiting;
  // Eight threads asked for and three jobs waiting give three. The count comes before
  // open_journal, so if that skips a job, a thread may find nothing to take and end at once.
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(settings_.threads, waiting));
  // The jobs at once share the cores: each reads its movements on its share.
  share_cores(threads);
  // Comes before any thread exists, so a CommandFailure thrown here leaves none to join, and the
  // workers find runs_ complete.
  open_journal();
  std::vector<std::thread> workers;
  {
    // Set before the first thread starts; otherwise a quick worker could count itself out of a
    // number not yet stored.
    std::lock_guard lock(mutex_);
    running_threads_ = threads;
  }
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
  for (;;) {
    bool over = false;
    {
      std::unique_lock lock(mutex_);
      // change_ keeps a notice that came while on_change was running, which the condition variable
      // alone would lose. Without a change the wait ends after tick_ms.
      changed_.wait_for(lock, std::chrono::milliseconds(tick_ms), [this] { return change_; });
      change_ = false;
      over = running_threads_ == 0;
    }
    // Called without the lock, so on_change may ask for outcomes(). It comes before the break, so
    // the last job's end is reported too.
    if (on_change) on_change();
    if (over) break;
  }
  for (std::thread& t : workers) t.join();
  write_journal_ends();
  // Let go after the pending rows are written, so that no voucher is free for another run while
  // its row here is incomplete.
  claims_.reset();
}

}  // namespace hostapp::run
