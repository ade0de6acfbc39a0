#pragma once
// The real plema program as a child process that a test can watch, stop and
// kill while it runs. Standard output and standard error go to one file.
#include <sys/types.h>

#include <string>
#include <vector>

namespace reliability {

struct Limits {
  long file_size = -1;  // RLIMIT_FSIZE in bytes (writes past it raise SIGXFSZ); -1: none
};

class PlemaProcess {
 public:
  PlemaProcess(const std::vector<std::string>& args, const std::string& output_file,
               Limits limits = {});
  ~PlemaProcess();  // kills a child still running
  PlemaProcess(const PlemaProcess&) = delete;
  PlemaProcess& operator=(const PlemaProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();  // false once it has ended (reaped)
  void signal(int sig);
  // Stops it (SIGSTOP) and waits until it is stopped: it then sits between
  // two system calls, none of them half done. False when it ended first.
  bool stop();
  // Waits for the end: the exit status, or -1 when a signal ended it.
  int wait();
  int term_signal() const { return term_signal_; }
  std::string output() const;  // what it printed

 private:
  void reap(int status);
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  int term_signal_ = 0;
  std::string output_file_;
};

// Runs plema to its end: the exit status and what it printed.
struct PlemaResult {
  int status;
  std::string output;
};
PlemaResult run_plema(const std::vector<std::string>& args, Limits limits = {});

}  // namespace reliability
