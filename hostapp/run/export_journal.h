#pragma once
// The journal of a run of plema export or plema gui: one JournaledRun on a
// journal connection of its own, which holds the run's claim, writes its
// rows on the run's thread and, when a signal ends the process, leaves the
// signal's row on a connection of the watcher's own. What the journal
// refuses and warns of is handed, one line each, to the command, which
// prints it; a journal that cannot be read or written never changes the
// export's own result (only --once refuses to run without it).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/journal/journal.h"
#include "hostapp/run/interruption.h"
#include "hostapp/run/journaled_run.h"
#include "hostapp/verify/write_summary.h"

namespace hostapp::run {

// What the journal tells the command, one line at a time, as the command
// prints it after its name: a warning starts "warning: ".
using TellLine = std::function<void(const std::string& line)>;

class ExportJournal {
 public:
  // Opens the journal of `db` for the run that `entry` (from run_start())
  // describes; what it says goes to `tell`.
  ExportJournal(const std::string& db, journal::Entry entry, TellLine tell);
  ~ExportJournal();
  ExportJournal(const ExportJournal&) = delete;
  ExportJournal& operator=(const ExportJournal&) = delete;

  // The journal's part before the run, told (`shown` names the output file
  // there). With `record`, the run's claim and row
  // (JournaledRun::begin()); with `once` an earlier export, another run of
  // the voucher now, or a journal that cannot be read or written refuses
  // the run (false; no row written). From then until this object is gone,
  // a signal that ends the process completes the row. Without `record` (a
  // dry run) the earlier export is only looked up. A journal that fails a
  // run without `once` is a warning.
  bool start(bool record, bool once, const std::string& shown);

  // The newest completed export of the same company, period, voucher and
  // type that wrote lines, as start() found it.
  const std::optional<journal::Entry>& earlier() const { return run_.earlier(); }
  // Why start() refused the run, as it told it.
  const std::string& refusal() const { return refusal_; }
  // Warns that the voucher was exported before, naming that export.
  void warn_earlier() const;
  // The warnings that the journal could not be opened, read or written, as
  // told (without "warning: "), in the order told.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Records the publication of the file the calling thread writes, whose
  // lines `summary` counts (JournaledRun::watch_publication()).
  void watch_publication(WriteSummary& summary);

  // Completes the row with what the run wrote and how it ended (the first
  // end wins: a signal's or the run's own), waiting for other connections'
  // locks up to `patience`.
  void ended(const journal::Entry& end, std::chrono::milliseconds patience = journal::kPatience);
  // What the run's lines are beside the earlier export's; empty when there
  // was no earlier export.
  std::string compared(const journal::Entry& end) const { return run_.compared(end); }

  std::int64_t id() const { return run_.id(); }
  // The run's row as it was started.
  const journal::Entry& entry() const { return start_; }

 private:
  bool refuse(const std::string& why, const std::string& shown);
  // The signal's end of the row, on a connection of its own.
  void stopped(const Interruption& i);
  void warn(const std::string& what, const std::string& reason);
  RowWriter writer();
  std::string db_;
  journal::Entry start_;
  JournaledRun run_;
  std::unique_ptr<journal::Journal> journal_;
  std::string refusal_;
  std::vector<std::string> warnings_;
  TellLine tell_;
  std::optional<InterruptionStep> on_signal_;
};

}  // namespace hostapp::run
