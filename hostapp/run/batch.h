#pragma once
// plema batch's work: the jobs of a batch (one export per period and
// voucher) with the file each writes, and the run of those jobs on several
// threads, each job one call of the module on a thread of its own with its
// own connection to the database.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapp/run/module_loader.h"
#include "hostapp/db/connection.h"
#include "hostapp/journal/journal.h"
#include "hostapp/run/journaled_run.h"
#include "hostapp/lib/begin_run_state.h"
#include "hostapp/lib/writing_turn.h"
#include "hostapp/verify/verify.h"
#include "platform/linefile.h"
#include "procedure/module_interface.h"
#include "hostapp/verify/write_summary.h"

namespace hostapp::run {

// One export of a batch.
struct BatchJob {
  std::string year, month, voucher;   // UTF-8, the month two digits
  std::string file;                   // the interface file, the folder included
  std::string name;                   // the name pattern made for this job
};

// A file of a job in `dir` ("": none): the job's name as its pattern made
// it, a '/' in it written %2F, and `suffix`, so jobs that write files of one
// name in different folders keep theirs apart. The trace file ends in
// ".trace", the close report's page in ".html".
std::string job_file_in(const BatchJob& job, const std::string& dir, std::string_view suffix);
inline std::string trace_file_of(const BatchJob& job, const std::string& trace_dir) {
  return job_file_in(job, trace_dir, ".trace");
}

// What the placeholders of a name pattern stand for.
struct NameFields {
  std::string year, month, voucher, type, company, site;
};

// The placeholders a name pattern may hold.
inline constexpr const char* kNamePlaceholders = "{year} {month} {voucher} {type} {company} {site}";
inline constexpr const char* kDefaultNamePattern = "{year}{month}-{voucher}-{type}.txt";

// A value as it stands in a file name: ASCII letters, digits, '-', '_' and a
// '.' other than the first byte are kept, every other byte becomes %XX (so
// '/', blanks and '%' itself). Two different values never give one text.
std::string file_name_part(std::string_view value);

// Why `pattern` cannot name the files, or "" when it can: an unknown
// placeholder, a brace that opens or closes none, an empty pattern.
std::string check_name_pattern(std::string_view pattern);

// The pattern with each placeholder replaced by its value made safe.
std::string expand_name(std::string_view pattern, const NameFields& fields);

// The jobs of a batch, in the order of the periods, then of the vouchers as
// given, each pair once: DIR/PATTERN for each. Throws UsageError when two jobs
// would write one file (the pattern leaves out what tells them apart; names
// compared as platform::resolved_path gives them) or a
// file name is longer than the window's file-name entry takes.
struct PeriodVouchers {
  std::string year, month;
  std::vector<std::string> vouchers;
};
std::vector<BatchJob> plan_jobs(const std::vector<PeriodVouchers>& periods, const std::string& dir,
                                const std::string& pattern, const NameFields& common);

// The voucher codes that have movements in the period, in code order.
// Throws DatabaseError.
std::vector<std::string> vouchers_with_movements(Connection& db, const std::string& year,
                                                 const std::string& month);

enum class JobState { Waiting, Running, Finished, Failed, Skipped, Interrupted };

// How a job ended, or where it stands.
struct JobOutcome {
  JobState state = JobState::Waiting;
  std::string message;                 // the last message box, or why it failed or was skipped
  std::vector<std::string> messages;   // every message box the run showed
  std::optional<FileTotals> totals;    // what a finished run wrote
  // What a finished run warns of about its lines or its file: a line the
  // ERP refuses (an unbalanced part), a repeat of an earlier export, a
  // journal row that could not be written.
  std::vector<std::string> warnings;
  double seconds = 0;
  // When the job began and ended on its thread, in seconds from the start
  // of the batch's run(); both 0 for a job that did not run.
  double started = 0, ended = 0;
  std::int64_t journal_id = 0;         // its row in the journal of exports, 0: none
};

// What every job of a batch shares.
struct BatchSettings {
  std::string db;
  std::string type = plema::kDefaultTransferType;   // N, L or P
  bool erase = false;
  std::string company, site;      // UTF-8, as the journal records them
  // The host's settings read while the batch was made ready (the company
  // and site among them): each job reads them again in its own state.
  SettingsRead settings_read;
  std::string trace_dir;          // "": no trace files
  unsigned threads = 1;
  bool journal = true;            // record each job in the journal of exports
  bool once = false;              // skip the jobs exported before, fail those exported now
  // The database lets nobody write while others read (an SQLite file out
  // of WAL mode): each journal write of a job takes its turn between the
  // jobs' readings (hostapp::WritingTurn), so that it waits for the jobs
  // that read now and no job starts before it.
  bool writes_take_turns = false;
};

// The jobs of one batch run on settings.threads threads. The database, the
// settings and the company and site of the process must be set before run().
class BatchRun {
 public:
  BatchRun(Module::Procedure procedure, std::vector<BatchJob> jobs, BatchSettings settings);
  ~BatchRun();

  // Marks the job skipped with `why` before the run starts.
  void skip(std::size_t job, std::string why);
  // Marks the job failed with `why` before the run starts: it is not run.
  void fail(std::size_t job, std::string why);

  // Runs every job that is not skipped; returns when all have ended or, after
  // interrupt(), when the running ones have. `on_change` is called on the
  // calling thread whenever a job started or ended, and at least every
  // `tick` milliseconds. Throws CommandFailure before any job runs when
  // settings.once and the journal cannot be read or written.
  void run(const std::function<void()>& on_change = {}, int tick_ms = 200);

  // No job starts after this; the jobs still running are marked interrupted
  // with what `why` says of each, their files left to the caller to keep.
  // Safe from any thread.
  void interrupt(const std::function<std::string(const BatchJob&)>& why);

  // Completes the journal rows of the jobs that ended and whose rows are not
  // yet complete; those of interrupted jobs with `interrupted_status`, and
  // so those of the jobs that never started, with `why_not_started`; an
  // interrupted job whose file `dropped` (what the signal found) says was
  // published is an export. On a
  // connection of the calling thread's own; a failure is a warning. When
  // writes take turns and jobs still read a moment after the signal, an
  // interrupted batch writes none (those rows stay unfinished, like those
  // of a killed run; a file under its name is found by its row's hash).
  void write_journal_ends(int interrupted_status = 0, const std::string& why_not_started = {},
                          const std::vector<platform::DroppedFile>& dropped = {});

  const std::vector<BatchJob>& jobs() const { return jobs_; }
  // How each job ended; its warnings include the journal's about its row.
  std::vector<JobOutcome> outcomes() const;
  // The warning that the journal could not be written, "" when none (once
  // for the batch; each job whose row it leaves unwritten carries it too).
  std::string journal_warning() const;
  // What the batch says of the rows killed runs left publishing that its
  // jobs' claims completed, one line each.
  std::vector<std::string> recovered() const;
  // The journal row of a job as the run holds it (id 0: none was written).
  journal::Entry entry(std::size_t job) const;
  const BatchSettings& settings() const { return settings_; }

 private:
  void open_journal();
  void work();
  void run_job(std::size_t index, std::unique_ptr<journal::Journal>& journal);
  // A job's three steps: its trace file (false, with the reason in `out`,
  // when it cannot be opened), its export, its journal row completed.
  bool open_job_trace(const BatchJob& job, JobOutcome& out);
  void export_job(std::size_t index, const BatchJob& job, JobOutcome& out, WriteSummary& summary,
                  std::unique_ptr<journal::Journal>& journal);
  void record_job(std::size_t index, const WriteSummary& summary, JobOutcome& out,
                  std::unique_ptr<journal::Journal>& journal);
  // The turn of a journal write between the jobs' readings, when writes
  // take turns (none otherwise).
  std::unique_ptr<hostapp::WritingTurn> writing_turn(std::chrono::milliseconds patience = journal::kPatience) const;
  // Writes a job's rows on `journal`, the thread's own (opened at its first
  // write), each in its turn.
  RowWriter writer(std::unique_ptr<journal::Journal>& journal) const;
  // One warning for the whole batch when the journal cannot be written;
  // each of `jobs`, whose rows it leaves unwritten, carries it too.
  void warn_journal(const std::string& reason, const std::vector<std::size_t>& jobs);
  std::optional<std::size_t> next_job();
  void end_job(std::size_t index, JobOutcome outcome);
  double since_began() const;   // seconds since run() began

  Module::Procedure procedure_;
  std::vector<BatchJob> jobs_;
  BatchSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JobOutcome> outcomes_;
  // Each job's journaled run, written before any job runs and not changed
  // after (none: the job keeps no row).
  std::vector<std::unique_ptr<JournaledRun>> runs_;
  std::size_t next_ = 0;
  unsigned running_threads_ = 0;
  bool interrupted_ = false;
  bool change_ = false;
  std::chrono::steady_clock::time_point began_;   // when run() began
  std::string journal_warning_;              // once for the batch
  std::vector<bool> journal_failed_;         // the job's row is not as it should be
  std::vector<std::string> recovered_;       // the rows of killed runs completed
  std::unique_ptr<journal::Journal> claims_;   // holds every job's claim while the batch runs
};

}  // namespace hostapp::run
