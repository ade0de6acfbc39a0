#pragma once
// The journal of one run of an export, whatever starts it (plema export,
// plema gui, a job of plema batch): its row from the claim to its end, kept
// in one place. The claim and the start row (rows that killed runs of the
// voucher left publishing completed first, the earlier export looked up),
// the row of each step of the file's publication ("publishing" right before
// the rename, "published" right after), and one end: the run's own, or the
// one a signal leaves. No lock of the object is held while the journal is
// written or waited for: a signal's end never waits behind a write of the
// run's thread.
//
// The object holds no connection. Its caller hands it the journal to claim
// on (which holds the claim for as long as it lives) and, for each later
// row, a RowWriter that writes on a journal of the calling thread in the
// turn the database asks for. Errors of the journal are thrown
// (DatabaseError) or, for the publication's rows, told to the caller.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/journal/journal.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"

namespace hostapp::run {

// Runs `write` on a journal of the calling thread, in whatever turn the
// database asks for. Throws DatabaseError.
using RowWriter = std::function<void(const std::function<void(journal::Journal&)>& write)>;

// How long the row a signal leaves may wait for other connections' locks:
// the process ends within 2 s of a signal, whatever the journal waits for.
inline constexpr std::chrono::milliseconds kSignalPatience = std::chrono::milliseconds(800);
// How long a signal's end waits for a write of the run's thread in hand.
inline constexpr std::chrono::milliseconds kSignalWrites = std::chrono::milliseconds(400);

class JournaledRun {
 public:
  // The run whose start row is `start` (run_start()).
  explicit JournaledRun(journal::Entry start);
  ~JournaledRun();
  JournaledRun(const JournaledRun&) = delete;
  JournaledRun& operator=(const JournaledRun&) = delete;

  // The claim of the run's voucher and its start row, on `claims`: the rows
  // that killed runs of the voucher left publishing are completed first
  // (recovered()), the earlier export is looked up (earlier()); with --once
  // an earlier export or another run of the voucher now writes no row,
  // and a publication its row cannot tell keeps the file from its name.
  // Throws DatabaseError.
  journal::Begun::Answer begin(journal::Journal& claims, bool once);
  // Only the look-up of the earlier export, for a run that writes no row
  // (a dry run). Throws DatabaseError.
  void look_up(journal::Journal& journal);

  // The run's row id (0: none written yet, or none kept).
  std::int64_t id() const;
  // The run's row: as it started, or as its end completed it.
  journal::Entry row() const;
  // The newest completed export of the voucher that wrote lines.
  const std::optional<journal::Entry>& earlier() const { return earlier_; }
  // The unfinished row of the run that holds the voucher now, if written.
  const std::optional<journal::Entry>& in_flight() const { return in_flight_; }
  // The rows of killed runs that begin() completed, and those it could not
  // judge (left open; with --once they refuse the run).
  const std::vector<journal::Entry>& recovered() const { return recovered_; }
  const std::vector<journal::Entry>& undecided() const { return undecided_; }

  // The output's size as the run starts to write it (a batch's job starts
  // after its row was written).
  void starts_writing();

  // Records the publication of the file the calling thread writes, whose
  // lines `summary` counts: before the rename the row holds what the file
  // will be, after it that it is there, each written through `writer`. A
  // row that cannot be written is told to `failed` (what could not be done,
  // the journal's reason); under --once the file is then not published, and
  // a regular file that would be written in place (no step to record) is
  // refused before it is touched.
  // Until unwatch(), on the calling thread.
  void watch_publication(WriteSummary& summary, RowWriter writer,
                         std::function<void(const std::string& what, const std::string& reason)> failed);
  void unwatch();

  // Completes the row with what the run wrote and how it ended (`end`,
  // end_of_run()), through `writer`, waiting for other connections' locks
  // up to `patience`. The first end wins: false when a signal's came first
  // or the run keeps no row. Throws DatabaseError; the end may then be
  // written later (pending_end()).
  bool end(const journal::Entry& end, const RowWriter& writer,
           std::chrono::milliseconds patience = journal::kPatience);
  // The end that end() could not write, taken now to be written elsewhere.
  std::optional<journal::Entry> pending_end();

  // The row a signal leaves, taken as the run's end, for the caller to write
  // on a connection of its own: an export when the file was under its name
  // (its row says "published", or "publishing" and `dropped`, what the
  // signal found, has it published), else a run that ended with `outcome`
  // and `status` and wrote nothing. A claim or a row the run's thread is
  // writing right now is waited for a moment (kSignalWrites) first. Nothing
  // when the end is taken already, the run keeps no row, or its row is
  // still being written whole.
  std::optional<journal::Entry> signal_end(const std::string& outcome, int status,
                                           const std::vector<platform::DroppedFile>& dropped);

  // What the run's lines are beside the earlier export's (compared_with()),
  // counting from the journal how many times an appended file now holds
  // the voucher; empty when there was no earlier export.
  std::string compared(const journal::Entry& end) const;

 private:
  static bool on_publication(void* self, platform::PublishStep step, int fd, off_t size);
  bool publication(platform::PublishStep step, int fd, off_t size);
  bool keeps_row() const { return entry_.id != 0 || deferred_; }
  void wrote();   // a write of the run's thread is over

  mutable std::mutex mutex_;   // never held while the journal is written
  journal::Entry entry_;       // the start row, its id once written
  bool once_ = false;
  bool deferred_ = false;      // the row is written whole at its publication or end
  bool ended_ = false;         // an end is taken
  int writing_ = 0;            // the claim or rows the run's thread writes now
  std::condition_variable written_;
  std::optional<journal::Entry> done_;   // the end, as completed
  bool done_written_ = false;
  std::optional<journal::Entry> earlier_, in_flight_;
  std::vector<journal::Entry> recovered_, undecided_;
  std::vector<journal::Entry> exports_;   // the voucher's exports to this file, for an append
  journal::Entry publishing_;  // the row as the publication left it
  WriteSummary* summary_ = nullptr;
  RowWriter writer_;
  std::function<void(const std::string&, const std::string&)> failed_;
};

}  // namespace hostapp::run
