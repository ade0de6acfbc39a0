#pragma once
// Runs the real plema program with an argument list (no shell between, so
// quotes and blanks reach it as they are) and collects what it printed:
// to its end, on a terminal, or as a child process that a test can watch,
// stop and kill while it runs.
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace plema_test {

struct Limits {
  long file_size = -1;  // RLIMIT_FSIZE in bytes (writes past it raise SIGXFSZ); -1: none
};

// How the program is started, where a test needs more than files of its own.
struct Launch {
  std::string output_file;        // standard output appended to this file
  bool output_closed = false;     // started without standard output
  bool without_terminal = false;  // in a session of its own: no controlling terminal
  // Run under this program and its arguments (strace ...), plema's path and
  // arguments following them.
  std::vector<std::string> wrapper;
};

struct PlemaRun {
  int status = -1;        // the exit status; -1 when it did not exit normally
  std::string out, err;   // standard output and standard error (both, on a terminal)
  std::string output;     // both: standard output, then standard error
};

// Standard output and standard error are files of their own.
PlemaRun run_plema(const std::vector<std::string>& args, Limits limits = {}, Launch launch = {});

// Standard output and standard error are one terminal (a pseudo-terminal).
PlemaRun run_plema_on_terminal(const std::vector<std::string>& args);

// The plema processes started while it lives stop themselves (SIGSTOP) at
// the named steps of the journal's part in a run, a comma list.
struct StopAt {
  explicit StopAt(const char* steps) { ::setenv("PLEMA_STOP_AT", steps, 1); }
  ~StopAt() { ::unsetenv("PLEMA_STOP_AT"); }
  StopAt(const StopAt&) = delete;
  StopAt& operator=(const StopAt&) = delete;
};

// plema running as a child process; standard output and standard error go
// to files of its own.
class PlemaProcess {
 public:
  explicit PlemaProcess(const std::vector<std::string>& args, Limits limits = {}, Launch launch = {});
  ~PlemaProcess();  // kills a child still running
  PlemaProcess(const PlemaProcess&) = delete;
  PlemaProcess& operator=(const PlemaProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();  // false once it has ended (reaped)
  void signal(int sig);
  // Stops it (SIGSTOP) and waits until it is stopped: it then sits between
  // two system calls, none of them half done. False when it ended first.
  bool stop();
  // Waits until it stops by itself (raises SIGSTOP). False when it ended first.
  bool wait_stopped();
  // Waits for the end: the exit status, or -1 when a signal ended it.
  int wait();
  int term_signal() const { return term_signal_; }
  std::string output() const;   // what it printed so far, both streams
  PlemaRun finish();            // waits for the end; the status and what it printed

 private:
  void reap(int status);
  TempDir dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  int term_signal_ = 0;
};

}  // namespace plema_test
