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
#include "hostapp/run/export_journal.h"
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

const std::vector<std::string>& placeholder_names() {
  static const std::vector<std::string> names{"year", "month", "voucher", "type", "company", "site"};
  return names;
}

std::string field(const NameFields& f, std::string_view name) {
  if (name == "year") return f.year;
  if (name == "month") return f.month;
  if (name == "voucher") return f.voucher;
  if (name == "type") return f.type;
  if (name == "company") return f.company;
  return f.site;
}

bool kept_in_name(unsigned char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || (c == '.' && !first);
}

}  // namespace

std::string file_name_part(std::string_view value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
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
    i = end;
  }
  return "";
}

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
    if (!seen_periods.insert({p.year, p.month}).second) continue;
    std::set<std::string> seen;
    for (const std::string& voucher : p.vouchers) {
      if (!seen.insert(voucher).second) continue;
      NameFields f = common;
      f.year = p.year;
      f.month = p.month;
      f.voucher = voucher;
      const std::string name = expand_name(pattern, f);
      const std::string file = (std::filesystem::path(dir) / name).string();
      if (file.size() > kMaxFileName)
        throw UsageError("the file name " + file + " has " + std::to_string(file.size()) +
                         " characters; at most " + std::to_string(kMaxFileName) +
                         " fit: give a shorter --out-dir or --name");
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
  return jobs;
}

std::string job_file_in(const BatchJob& job, const std::string& dir, std::string_view suffix) {
  if (dir.empty()) return "";
  std::string name;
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
    if (step == Rows::Step::Error) throw DatabaseError(rows->error());
    if (!rows->is_null(0)) vouchers.emplace_back(rows->text(0));
  }
  return vouchers;
}

BatchRun::BatchRun(Module::Procedure procedure, std::vector<BatchJob> jobs, BatchSettings settings)
    : procedure_(procedure),
      jobs_(std::move(jobs)),
      settings_(std::move(settings)),
      outcomes_(jobs_.size()),
      entries_(jobs_.size()),
      entry_done_(jobs_.size(), false),
      deferred_(jobs_.size(), false),
      publishing_(jobs_.size()),
      journal_failed_(jobs_.size(), false),
      earlier_(jobs_.size()) {}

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
  std::lock_guard lock(mutex_);
  return entries_[job];
}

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

void BatchRun::end_job(std::size_t index, JobOutcome outcome) {
  std::lock_guard lock(mutex_);
  // A job marked interrupted stays so: its file is no longer its own to publish.
  if (outcomes_[index].state == JobState::Interrupted) return;
  outcomes_[index] = std::move(outcome);
  change_ = true;
  changed_.notify_all();
}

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

void BatchRun::warn_journal(const std::string& reason, const std::vector<std::size_t>& jobs) {
  std::call_once(journal_warned_, [&] {
    std::string warning = run::warn_journal(stderr, "plema batch",
                                            "of each job is not recorded in the journal of exports", reason);
    std::lock_guard lock(mutex_);
    journal_warning_ = std::move(warning);
  });
  std::lock_guard lock(mutex_);
  for (const std::size_t i : jobs) journal_failed_[i] = true;
}

// The rows of every job about to run, written before any job reads: a
// job killed with the process stays visible as unfinished. Each job's
// voucher is claimed with its row and held until the batch ends; with
// --once, a voucher exported before is skipped and one that another run
// exports now fails, and a journal that cannot be read or written stops
// the batch before any job runs.
void BatchRun::open_journal() {
  if (!settings_.journal) return;
  // The jobs from `first` on that are to run: none of them gets its row.
  auto refuse_or_warn = [&](const std::exception& e, std::size_t first) {
    if (settings_.once)
      throw CommandFailure(std::string("--once: the journal of exports cannot be read or written, so "
                                       "no job can be checked against it: ") + e.what());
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
    journal::Entry& e = entries_[i];
    e = run_start({settings_.company, job.year, job.month, job.voucher, settings_.type}, settings_.site,
                  "batch", job.file, settings_.erase);
    journal::Begun begun;
    try {
      begun = claims_->begin(e, settings_.once, holds_published);
    } catch (const DatabaseError& error) {
      e.id = 0;
      refuse_or_warn(error, i);
      return;
    }
    for (const journal::Entry& r : begun.recovered) std::fprintf(stderr, "plema batch: %s\n", recovered_line(r).c_str());
    switch (begun.answer) {
      case journal::Begun::Answer::ExportedBefore:
        outcomes_[i].state = JobState::Skipped;
        outcomes_[i].message = fmt::format("exported before (journal #{}, {}, to {})", begun.earlier->id,
                                           begun.earlier->ended, begun.earlier->output);
        break;
      case journal::Begun::Answer::InFlight:
        outcomes_[i].state = JobState::Failed;
        outcomes_[i].message =
            "being exported now by " + (begun.in_flight ? describe(*begun.in_flight)
                                                        : std::string("another run, whose row is not written yet")) +
            "; with --once it is not exported twice";
        break;
      case journal::Begun::Answer::Started:
        e.id = begun.id;
        deferred_[i] = begun.deferred;
        outcomes_[i].journal_id = e.id;
        earlier_[i] = begun.earlier;
        break;
    }
  }
}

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

// What a job's publication tells its journal row (see ExportJournal).
struct BatchRun::Publication {
  BatchRun* run;
  std::size_t index;
  WriteSummary* summary;
  std::unique_ptr<journal::Journal>* journal;

  static bool told(void* self, platform::PublishStep step, int fd, off_t size) {
    return static_cast<Publication*>(self)->tell(step, fd, size);
  }

  // False: the row cannot say what is about to be published, and with
  // --once it must (published unrecorded, a kill before the row's end would
  // let --once export the voucher again).
  bool tell(platform::PublishStep step, int fd, off_t size) {
    publication_step_begins(step, *summary);
    const bool recorded = write(step, fd, size);
    publication_step_ends(step);
    return recorded || !run->settings_.once;
  }

  bool write(platform::PublishStep step, int fd, off_t size) {
    journal::Entry row;
    {
      std::lock_guard lock(run->mutex_);
      if (run->entries_[index].id == 0 && !run->deferred_[index]) return true;
      row = run->publishing_[index] =
          publication_row(step, run->publishing_[index], run->entries_[index], *summary, fd, size);
    }
    const auto turn = run->writing_turn();
    try {
      if (!*journal) *journal = std::make_unique<journal::Journal>(run->settings_.db);
      const std::int64_t id = (*journal)->publishing(row);
      // A row that waited for the end is written whole now, before the file
      // is under its name.
      std::lock_guard lock(run->mutex_);
      run->entries_[index].id = run->publishing_[index].id = id;
      run->deferred_[index] = false;
      return true;
    } catch (const DatabaseError& e) {
      run->warn_journal(e.what(), {index});
      return false;
    }
  }
};

std::unique_ptr<WritingTurn> BatchRun::writing_turn(std::chrono::milliseconds patience) const {
  if (!settings_.writes_take_turns) return nullptr;
  return std::make_unique<WritingTurn>(patience);
}

void BatchRun::export_job(std::size_t index, const BatchJob& job, JobOutcome& out, WriteSummary& summary,
                          std::unique_ptr<journal::Journal>& journal) {
  Publication publication{this, index, &summary, &journal};
  platform::observe_publication(&Publication::told, &publication);
  struct Unwatch {
    ~Unwatch() { platform::observe_publication(nullptr, nullptr); }
  } unwatch;
  WindowOptions o;
  o.year = job.year;
  o.month = job.month;
  o.voucher = job.voucher;
  o.type = settings_.type;
  o.erase = settings_.erase;
  auto window = std::make_shared<HeadlessWindow>(window_actions(o, false), job.file, settings_.erase);
  window->on_message = [&](const platform::RecordedMessage& m) { out.messages.push_back(m.text); };
  const HeadlessResult result = run_headless(procedure_, window);
  summary.finish();
  close_trace_file();
  out.seconds = result.seconds;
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
  journal::Entry start;
  {
    std::lock_guard lock(mutex_);
    start = entries_[index];
  }
  const journal::Entry end = end_of_run(summary, jobs_[index].file, settings_.erase, out.message,
                                        out.state == JobState::Finished ? kExitOk : kExitFailed);
  // A repeat is told as plema export tells it: the earlier export, then
  // what the file now holds beside it.
  if (const auto& earlier = earlier_[index]) {
    out.warnings.push_back(exported_before(start.key, *earlier));
    if (out.state == JobState::Finished) out.warnings.push_back(compared_with(start, *earlier, end));
  }
  journal::Entry entry = journal::completed(start, end);
  bool written = false;
  bool deferred = false;
  {
    std::lock_guard lock(mutex_);
    deferred = deferred_[index];
  }
  if (entry.id != 0 || deferred) {
    const auto turn = writing_turn();
    try {
      if (!journal) journal = std::make_unique<journal::Journal>(settings_.db);
      journal->finish(entry);
      written = true;
    } catch (const DatabaseError& e) {
      warn_journal(e.what(), {index});
    }
  }
  std::lock_guard lock(mutex_);
  entries_[index] = std::move(entry);
  entry_done_[index] = written || (entries_[index].id == 0 && !deferred);
}

void BatchRun::run_job(std::size_t index, std::unique_ptr<journal::Journal>& journal) {
  const BatchJob& job = jobs_[index];
  JobOutcome out;
  out.state = JobState::Failed;
  out.started = since_began();
  {
    std::lock_guard lock(mutex_);
    out.journal_id = entries_[index].id;
    entries_[index].size_before = size_before(job.file);   // as the job starts
  }
  WriteSummary summary;   // what this thread's run writes, as it is written
  if (open_job_trace(job, out)) export_job(index, job, out, summary, journal);
  out.message = one_line(std::move(out.message));
  record_job(index, summary, out, journal);
  out.journal_id = entry(index).id;   // a row that waited is written by now
  out.ended = since_began();
  end_job(index, std::move(out));
}

void BatchRun::write_journal_ends(int interrupted_status, const std::string& why_not_started,
                                  const std::vector<platform::DroppedFile>& dropped) {
  // Interrupted, the process must end soon: a turn that the jobs still
  // reading keep from it would only hold up the end. Their rows stay
  // unfinished, as those of a killed run.
  const auto turn = writing_turn(interrupted_status != 0 ? journal::kStartPatience : journal::kPatience);
  if (turn && !turn->taken()) return;
  std::vector<journal::Entry> ends;
  std::vector<std::size_t> ended;   // the jobs of those rows
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (entry_done_[i] || (entries_[i].id == 0 && !deferred_[i])) continue;
      const JobOutcome& o = outcomes_[i];
      journal::Entry e = entries_[i];
      const bool never_started = interrupted_status != 0 && o.state == JobState::Waiting;
      // Under its name before the signal, though its row may not say so yet.
      const bool renamed = std::any_of(dropped.begin(), dropped.end(), [&](const platform::DroppedFile& f) {
        return f.state == platform::DroppedFile::State::Published && f.name == jobs_[i].file;
      });
      const std::string& published = publishing_[i].outcome;
      if (o.state == JobState::Interrupted &&
          (published == journal::kPublished || (published == journal::kPublishing && renamed))) {
        // Its file was under its name before the signal: an export.
        e = publishing_[i];
        e.ended = journal::utc_now();
        e.outcome = "published, then " + o.message;
        e.exit_status = kExitOk;
      } else if (o.state == JobState::Interrupted || never_started) {
        e.ended = journal::utc_now();
        e.outcome = never_started ? why_not_started : o.message;
        e.exit_status = interrupted_status;
        e.bytes_written = e.lines_written = e.documents = 0;
        e.header_lines = e.detail_lines = e.balancing_lines = 0;
        e.debits = e.credits = "";
        e.file_size = size_before(jobs_[i].file);
      } else if (e.ended.empty()) {
        continue;   // still running
      }
      entry_done_[i] = true;
      ends.push_back(std::move(e));
      ended.push_back(i);
    }
  }
  if (ends.empty()) return;
  try {
    journal::Journal j(settings_.db);
    // A signal's end must come soon: it waits for no long reading.
    for (const journal::Entry& e : ends)
      j.finish(e, interrupted_status != 0 ? journal::kStartPatience : journal::kPatience);
  } catch (const DatabaseError& e) {
    warn_journal(e.what(), ended);
  }
}

void BatchRun::work() {
  std::unique_ptr<journal::Journal> journal;
  while (const auto index = next_job()) run_job(*index, journal);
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

void BatchRun::run(const std::function<void()>& on_change, int tick_ms) {
  began_ = std::chrono::steady_clock::now();
  std::size_t waiting = 0;
  for (const JobOutcome& o : outcomes_)
    if (o.state == JobState::Waiting) ++waiting;
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(settings_.threads, waiting));
  // The jobs at once share the cores: each reads its movements on its share.
  share_cores(threads);
  open_journal();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    running_threads_ = threads;
  }
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
  for (;;) {
    bool over = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(tick_ms), [this] { return change_; });
      change_ = false;
      over = running_threads_ == 0;
    }
    if (on_change) on_change();
    if (over) break;
  }
  for (std::thread& t : workers) t.join();
  write_journal_ends();
  claims_.reset();
}

}  // namespace hostapp::run
