#pragma once
// The stand-in host's own set-up, made by the plema program (or a test)
// before it calls the module's procedure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hostapp {

// The database every thread connects to on its first table operation: an
// SQLite file path or a postgresql:// URI. Process-wide. An SQLite file and
// the files SQLite keeps beside it are guarded (platform::guard_file): no
// export writes its output over them.
void set_database(std::string db);
std::string database();

// A host setting for this run, over the VSV table (--set NAME=VALUE).
void set_setting(std::string name, std::string value);
void clear_settings();

// The calling thread's trace file RRU: opened for appending; records are
// written as they come. Closed by close_trace_file() or at thread end.
// Throws std::runtime_error naming the file and the system's reason, or why
// the name may not be a trace (platform::trace_refusal). While open, the file
// is guarded: no export writes its output over it.
void open_trace_file(const std::string& path);
void close_trace_file();

// The period browser the host shows for TSK_BRWCPC on the calling thread:
// returns 1 with the chosen row in the CPC buffer, or 2. Without one (a
// headless run) the browser answers 2 at once.
void set_period_browser(std::function<std::uint8_t()> browser);

// What the data library tells the calling thread's run about its steps: the
// count of the movements starts and has ended (it waits on the database,
// maybe before the run has taken its output file's name), and the run has
// taken its copy of GLO.INPUT and GLO.BORRA and reads them no more
// (vordal::FileNameTaken). For a host that runs several windows at once and
// lets one at a time hold what they share. Without an observer (the
// default) nothing is told.
enum class RunStep { CountStarts, CountEnded, FileNameTaken };
void set_run_observer(std::function<void(RunStep)> observer);

// Ends the calling thread's reading of the movements: the statement in hand
// and the snapshot it reads, so that an SQLite file takes the writes of
// other connections of the same thread. For a run whose rows are all read.
void end_reading();

// A write's turn between the readings of this process's runs, for a
// database where a write waits until nobody reads (an SQLite file in the
// rollback journal mode): it ends the calling thread's reading, then waits
// until no other thread of the process reads, up to `patience`. While it
// waits no run takes its state (begin_run_state() waits for it); while it
// is held no reading begins. A run's reading is its state, from the moment
// it is taken until end_reading(). The other processes' readings are not
// waited for here.
class WritingTurn {
 public:
  explicit WritingTurn(std::chrono::milliseconds patience);
  ~WritingTurn();
  WritingTurn(const WritingTurn&) = delete;
  WritingTurn& operator=(const WritingTurn&) = delete;
  // False when other readings outlasted the patience: the turn is not held.
  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
};

// True when the calling thread's last keyed read failed for want of a row
// with its key, as opposed to a row found that is no usable one (a period
// without a valid date) or a read that failed.
bool last_read_found_no_row();

// Takes the calling thread's run state now, before the run reads its
// settings and its period, so that they and the movements read one state
// of the database; what the host read before (its settings) is read again
// in it. A difference or a failure stops the run at its first read, with
// the reason. Without it the state is taken when the movements are counted,
// and the settings and the period the window read are read again then.
void begin_run_state();

// Closes the calling thread's connection, if any.
void disconnect();

}  // namespace hostapp
