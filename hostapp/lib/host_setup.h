#pragma once
// The stand-in host's own set-up, made by the plema program (or a test)
// before it calls the module's procedure.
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

// How many connections read one run's movements at once (parallel
// readers), each a range of the voucher's documents: 0 follows the cores
// the process may run on, shared by the runs that `share_cores` says run at
// once; 1 reads them on the run's own connection. Process-wide; readers()
// is the number in force, from 1 to kMostReaders.
constexpr unsigned kMostReaders = 8;
void set_readers(unsigned readers);
void share_cores(unsigned runs_at_once);
unsigned readers();
bool readers_follow_cores();   // no number was set
// The connections that read the calling thread's last statement of the
// movements: 1, or the parallel readers of its ranges (with the one that
// planned them).
unsigned statement_readers();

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

// Closes the calling thread's connection, if any.
void disconnect();

}  // namespace hostapp
