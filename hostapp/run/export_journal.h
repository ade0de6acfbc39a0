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
#include <vector>

#include "hostapp/journal/journal.h"
#include "hostapp/run/interruption.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"
#include "platform/test_stops.h"

namespace hostapp::run {

// A test of kills and races holds the process still at a named step of
// the journal's part in a run (claiming, renaming, publishing, renamed,
// published): platform/test_stops.h.
using platform::stop_here_for_tests;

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
// Answers the warning without the program's name.
std::string warn_journal(std::FILE* err, const std::string& program, const std::string& what,
                         const std::string& reason);

// The row of a run that starts: `key`, the host's `site`, the command
// ("export", "gui", "batch"), the output (named as journal_output_name()
// names it) and the erase choice, with the moment, the user, the machine,
// the output's size before and plema's version.
journal::Entry run_start(journal::RunKey key, std::string site, std::string command,
                         const std::string& out, bool erase);

// What a run wrote, as `summary` counted it: bytes, lines, documents,
// totals, the hash of the bytes.
journal::Entry written_by(const WriteSummary& summary);

// What a run wrote (as `summary` counted it) and how it ended, as the
// journal keeps it; the whole file's size and hash after a good run.
journal::Entry end_of_run(const WriteSummary& summary, const std::string& out, bool erase,
                          const std::string& outcome, int status);

// What a run that ended well but wrote no line says of it (a mistyped
// voucher or period looks just like it): the selection and what became of
// `file`.
std::string empty_selection(const journal::RunKey& key, const std::string& file, bool erase);

// A warning for each line of the run that `plema verify` would call an
// error (the first few; a part that does not balance among them: the ERP
// refuses an unbalanced document), and one for the rest, which names the
// command that lists them with `shown`, the output file.
std::vector<std::string> line_warnings(const WriteSummary& summary, const std::string& shown);

// What the lines of a run that started as `start` and ended as `end` are
// beside the `earlier` export of its voucher: "the same content as export
// 12", how the totals differ from it, or, for a run that appended to the
// file that export left, that the file now holds the voucher twice.
std::string compared_with(const journal::Entry& start, const journal::Entry& earlier,
                          const journal::Entry& end);

// The warning that a run repeats the `earlier` export of its voucher.
std::string exported_before(const journal::RunKey& key, const journal::Entry& earlier);

// One line naming an earlier export: when, who, which file, its totals.
std::string describe(const journal::Entry& e);

// What every run does around a step of its file's publication. Before the
// journal is told: the step's stop for tests and, before the rename, the
// end of the run's reading (so that an SQLite file takes the journal's
// write) and of its summary (every line counted). After: the next stop.
void publication_step_begins(platform::PublishStep step, WriteSummary& summary);
void publication_step_ends(platform::PublishStep step);

// The row of a publication step. Before the rename: `start` with what
// `summary` counted (finished), the size `size` and the SHA-256 of the file
// `fd` reads, outcome kPublishing, still unfinished. After it: `before`,
// the row of the step before, published.
journal::Entry publication_row(platform::PublishStep step, const journal::Entry& before,
                               const journal::Entry& start, const WriteSummary& summary, int fd, off_t size);

// Whether the output of a row left "publishing" holds exactly the bytes the
// row says it would (its size and SHA-256): the publication happened.
bool holds_published(const journal::Entry& e);

// What a run says of a row it completed for a killed run that was
// publishing its file: whether the file holds it, and so whether it counts
// as an export.
std::string recovered_line(const journal::Entry& e);

class ExportJournal {
 public:
  // Opens the journal of `db` for the run that `entry` (from run_start())
  // describes. `program` names the command in messages ("plema export").
  ExportJournal(const std::string& db, journal::Entry entry, std::string program, std::FILE* err);
  ~ExportJournal();
  ExportJournal(const ExportJournal&) = delete;
  ExportJournal& operator=(const ExportJournal&) = delete;

  // The journal's part before the run, told on `err` (`shown` names the
  // output file there). With `record`, the row of the run is written in
  // one step with the repeat check: rows that killed runs of the voucher
  // left publishing are completed first, the earlier export is looked up,
  // and with `once` an earlier export, another run of the voucher now, or
  // a journal that cannot be read or written refuses the run (false; no
  // row written). From then until this object is gone, a signal that ends
  // the process completes the row as stopped. Without `record` (a dry run)
  // the earlier export is only looked up. A journal that fails a run
  // without `once` is a warning.
  bool start(bool record, bool once, const std::string& shown);

  // The newest completed export of the same company, period, voucher and
  // type that wrote lines, as start() found it.
  const std::optional<journal::Entry>& earlier() const { return earlier_; }
  // Why start() refused the run, as it told it (without the program's name).
  const std::string& refusal() const { return refusal_; }
  // Warns on `err` that the voucher was exported before, naming that export.
  void warn_earlier() const;
  // The warnings that the journal could not be opened, read or written, as
  // told on `err` (without the program's name), in the order told.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Records the publication of the file the calling thread writes, whose
  // lines `summary` counts: before the rename the row holds what the file
  // will be, after it that it is there. Until the row is completed.
  void watch_publication(WriteSummary& summary);

  // Completes the row with what the run wrote and how it ended; `end`
  // carries the counts, totals, hashes, file size, outcome and status. The
  // first end wins (a signal's or the run's own). The write waits for other
  // connections' locks up to `patience`.
  void ended(const journal::Entry& end, std::chrono::milliseconds patience = journal::kPatience);
  // What the run's lines are beside the earlier export's (compared_with());
  // empty when there was no earlier export.
  std::string compared(const journal::Entry& end) const;

  std::int64_t id() const { return entry_.id; }
  // The run's row as it was started.
  const journal::Entry& entry() const { return entry_; }

 private:
  static bool on_publication(void* self, platform::PublishStep step, int fd, off_t size);
  // False: the row could not say what is about to be published, and with
  // --once it must.
  bool publication(platform::PublishStep step, int fd, off_t size);
  bool refuse(const std::string& why, const std::string& shown);
  // The signal's end of the row: an export when the file was published.
  void stopped(const Interruption& i);
  void end_locked(const journal::Entry& end, std::chrono::milliseconds patience);
  void warn(const std::string& what, const std::exception& e);
  std::mutex mutex_;
  bool ended_ = false;
  std::unique_ptr<journal::Journal> journal_;
  journal::Entry entry_;
  std::optional<journal::Entry> earlier_;
  std::string refusal_;
  std::vector<std::string> warnings_;
  std::string program_;
  std::FILE* err_;
  bool deferred_ = false;   // the row is written whole at the end
  bool once_ = false;       // --once: a publication the row cannot tell is none
  std::optional<InterruptionStep> on_signal_;
  WriteSummary* summary_ = nullptr;   // while the publication is watched
  journal::Entry publishing_;         // the row as the publication left it
};

}  // namespace hostapp::run
