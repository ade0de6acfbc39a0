#pragma once
// The data library's per-thread instance, all of its per-thread state in one
// place: row buffers, error state, request and response bytes, the thread's
// database connection and the pass-through statement in hand, the table
// managers, the answers of keyed reads, the trace file, the period browser
// and the observer of the run's steps. Internal to the host library.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/vordal.h"
#include "hostapp/db/connection.h"
#include "hostapp/lib/run_observer.h"
#include "hostapp/lib/read_ahead.h"
#include "hostapp/lib/read_ahead_ranges.h"

namespace hostapp {

// Where one result column of the pass-through statement goes in the MCN row.
struct ColumnSlot {
  int column;
  std::size_t offset;   // of its field in the row
  std::size_t size;     // 0: the REAL column VALOR
};

// The answers of keyed reads of one table, kept within one generation of the
// thread's data (keyed_tables.cpp): the row for each key, or that there is none.
template <class Record>
struct KeptAnswers {
  struct Answer {
    bool found;
    Record row;
  };
  std::unordered_map<std::string, Answer> answers;
  std::uint64_t generation = 0;   // the generation they were read in
  std::string key;             // the key being looked up
};

// The thread's trace file RRU (trace_file.cpp): the open file, if any, and
// the record with CR LF after it, written as one line.
struct TraceFile {
  int fd = -1;
  std::string path;   // as opened; guarded against being an output while open
  char line[vordal::kRRUWidth + 2];

  TraceFile();   // a blank record
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  void close();
};

struct ThreadData {
  vordal::MCNRecord mcn{};
  vordal::CPCRecord cpc{};
  vordal::CCORecord cco{};
  vordal::WADRecord wad{};
  std::string error;
  std::string file_error;
  bool no_row = false;   // the last keyed read failed for want of a row
  std::uint8_t request = 0;
  std::uint8_t response = 0;

  std::unique_ptr<Connection> connection;
  std::string connected_to;

  // The pass-through statement; its rows end before the connection. While
  // it is in hand, the connection reads one snapshot (`snapshot`), so that
  // its rows and every keyed read of the run see one state of the database.
  // A count of MCN opens that snapshot when none is open, and the statement
  // handed next reads it too; `count` is the count taken in it, which stands
  // for every count of MCN until the snapshot ends.
  std::unique_ptr<Rows> rows;
  std::vector<ColumnSlot> slots;
  // Its rows read ahead, once a few are read; ends before the rows.
  std::unique_ptr<ReadAhead> read_ahead;
  // The snapshot's parallel readers, when its database shares its state
  // with other connections (taken with the snapshot, used by the next
  // statement); and the statement read on them, when it is: `rows` then
  // has its columns and no row, and its rows come from `parallel`.
  std::unique_ptr<SnapshotReaders> readers;
  std::unique_ptr<ParallelRead> parallel;
  unsigned statement_readers = 1;   // the connections that read the last statement
  std::size_t rows_read = 0;
  bool rows_ended = false;
  bool snapshot = false;
  std::optional<long> count;

  // Advances at every opening of the tables and every new statement: the
  // keyed answers kept from before are not used again.
  std::uint64_t generation = 0;

  // The table managers, made on first use.
  std::unique_ptr<vordal::RelationManager> relate_cco, relate_mcn;
  std::unique_ptr<vordal::AccessManager> access_mcn, access_cpc, access_cco, access_wad;

  // Keyed reads: the parameters of the two statements of a read, and the
  // answers kept for CCO and WAD.
  std::vector<std::string> exact_keys, ranged_keys;
  KeptAnswers<vordal::CCORecord> cco_answers;
  KeptAnswers<vordal::WADRecord> wad_answers;

  // The run's state (run_state.cpp): the host settings read from VSV
  // (nothing: no such row), whether the CPC buffer holds a period the run
  // read, and why the run stopped, if it did (the error text and the
  // driver's message).
  std::vector<std::pair<std::string, std::optional<std::string>>> settings_read;
  bool period_read = false;
  std::optional<std::pair<std::string, std::string>> run_stop;
  bool state_changed = false;   // run_stop says what changed since it was read

  TraceFile trace;
  // The host's period browser for TSK_BRWCPC; empty without a window.
  std::function<std::uint8_t()> period_browser;
  // Told the run's steps (set_run_observer); empty when nobody listens.
  std::function<void(RunStep)> run_observer;

  ~ThreadData();
  // Drops the statement's rows; the snapshot stays.
  void drop_rows();
  // Drops the statement's rows and ends the snapshot.
  void drop_statement();
};

// The calling thread's instance.
ThreadData& thread_data();

// The thread's connection, made on first use. Throws DatabaseError.
Connection& connection();

// Connects on a table's open: to the host's database, or again when the host
// names another database since the thread connected. Throws DatabaseError.
void connect_for_open();

// Error state: cleared after success, set with the data library's text and
// the database's own message after a failure.
inline void succeed() {
  ThreadData& d = thread_data();
  d.error.clear();
  d.file_error.clear();
  d.no_row = false;
}
void fail(std::string error, std::string file_error = {});

// Tells the calling thread's observer, if any, of a step of its run.
inline void tell(RunStep step) {
  if (auto& observer = thread_data().run_observer) observer(step);
}

}  // namespace hostapp
