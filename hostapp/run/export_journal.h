#pragma once
// The journal's part in one export run, whatever starts it (plema export,
// plema gui, a job of plema batch): the row of the run built in one place,
// the repeat check before it, the row written when it starts and completed
// when it ends (also when a signal ends the process), and what the summary
// says of the earlier export of the same voucher. A journal that cannot be
// read or written is a warning on standard error, in one style: the export's
// own result and exit status never depend on it.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hostapp/journal/journal.h"
#include "hostapp/run/interruption.h"
#include "hostapp/verify/write_summary.h"

namespace hostapp::run {

// `--out -` names standard output.
inline constexpr const char* kStandardOutput = "/dev/stdout";

// The voucher as a run selects it, for messages: voucher '206' of 2026-11
// (company '01', type L).
std::string voucher_words(const journal::RunKey& k);

// The output's size before the run; 0 when there is none or it is no
// regular file.
std::int64_t size_before(const std::string& path);

// The output as the journal names it: the file it stands for, absolute, or
// "standard output".
std::string journal_output_name(const std::string& path);

// The one warning of a journal that fails a run: "PROGRAM: warning: the
// export WHAT: REASON" on `err`, the reason made safe for a terminal.
void warn_journal(std::FILE* err, const std::string& program, const std::string& what,
                  const std::string& reason);

// The row of a run that starts: `key`, the host's `site`, the command
// ("export", "gui", "batch"), the output (named as journal_output_name()
// names it) and the erase choice, with the moment, the user, the machine,
// the output's size before and plema's version.
journal::Entry run_start(journal::RunKey key, std::string site, std::string command,
                         const std::string& out, bool erase);

// What a run wrote (as `summary` counted it) and how it ended, as the
// journal keeps it; the whole file's size and hash after a good run.
journal::Entry end_of_run(const WriteSummary& summary, const std::string& out, bool erase,
                          const std::string& outcome, int status);

// What a run that ended well but wrote no line says of it (a mistyped
// voucher or period looks just like it): the selection and what became of
// `file`.
std::string empty_selection(const journal::RunKey& key, const std::string& file, bool erase);

// One line naming an earlier export: when, who, which file, its totals.
std::string describe(const journal::Entry& e);

class ExportJournal {
 public:
  // Opens the journal of `db` for the run that `entry` (from run_start())
  // describes, and looks up the earlier export of its voucher. `program`
  // names the command in warnings ("plema export").
  ExportJournal(const std::string& db, journal::Entry entry, std::string program, std::FILE* err);
  ~ExportJournal();
  ExportJournal(const ExportJournal&) = delete;
  ExportJournal& operator=(const ExportJournal&) = delete;

  // The newest completed export of the same company, period, voucher and
  // type that wrote lines, looked up once.
  const std::optional<journal::Entry>& earlier() const { return earlier_; }
  // Warns on `err` that the voucher was exported before, naming that export.
  void warn_earlier() const;

  // started() and ended() may be called from two threads (a signal's end
  // and the run's own): one at a time, the first end wins.
  // Writes the row of the run that starts (its id is then the run's). From
  // then until this object is gone, a signal that ends the process
  // completes the row as stopped.
  void started();
  // Completes the row with what the run wrote and how it ended; `end`
  // carries the counts, totals, hashes, file size, outcome and status.
  void ended(const journal::Entry& end);
  // What the run's lines are beside the earlier export's: "the same content
  // as export 12", how the totals differ from it, or, for a run that
  // appended to the file that export left, that the file now holds the
  // voucher twice; empty when there was no earlier export.
  std::string compared(const journal::Entry& end) const;

  std::int64_t id() const { return entry_.id; }
  // The run's row as it was started.
  const journal::Entry& entry() const { return entry_; }

 private:
  void warn(const std::string& what, const std::exception& e);
  std::mutex mutex_;
  bool ended_ = false;
  std::unique_ptr<journal::Journal> journal_;
  journal::Entry entry_;
  std::optional<journal::Entry> earlier_;
  std::string program_;
  std::FILE* err_;
  std::optional<InterruptionStep> on_signal_;
};

}  // namespace hostapp::run
