#pragma once
// How a run that writes an export ends on SIGINT, SIGTERM or SIGHUP: as a
// failure, at once, with one line on standard error that names the signal
// and says what became of each output file (its temporary file removed, the
// name keeping its earlier content), exit status 128 + the signal number.
// A file-size limit (SIGXFSZ) and a reader that went away (SIGPIPE) are left
// to the write that meets them, which fails with its message.
//
// One entry point takes the signals (watch_signals()); what a run must do
// before the process ends (complete its journal row, print a batch's table)
// is a step of its own, registered for as long as the run lasts. The steps
// run in the order they were registered, on a thread the watcher starts,
// and get kStepsDeadline in all: whatever they wait for, the process ends
// then, its line saying that the run's journal row stays unfinished.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/linefile.h"

namespace hostapp::run {

// How long the steps a signal takes may last before the process ends.
inline constexpr std::chrono::milliseconds kStepsDeadline = std::chrono::milliseconds(1500);

// The signal that ends the process, as the steps see it.
struct Interruption {
  int sig = 0;
  const char* name = "";                        // "SIGTERM"
  std::vector<platform::DroppedFile> dropped;   // the line files, dropped by now
  std::string line;                             // the one line, without its newline
  int status = 0;                               // 128 + sig
  bool told = false;   // a step printed its own report: the one line is left out
};

// A step to take when a signal ends the process, registered while the
// object lives; its destructor waits for the step when it is in hand.
class InterruptionStep {
 public:
  explicit InterruptionStep(std::function<void(Interruption&)> step);
  ~InterruptionStep();
  InterruptionStep(const InterruptionStep&) = delete;
  InterruptionStep& operator=(const InterruptionStep&) = delete;

 private:
  unsigned long id_;
};

// Blocks the three signals in the calling thread, as watch_signals() does:
// for the very first moment of the process, before anything else of it
// runs. A signal that comes then waits until watch_signals() takes it.
// Uses nothing that needs the process initialized.
void hold_signals() noexcept;

// How the one line that names the signal and what became of the files
// reaches the user, when no step told it (the program writes it on
// standard error); set before watch_signals(). The run layer writes
// nothing itself.
void set_signal_teller(std::function<void(const std::string& line)> tell);

// Takes over the three signals for the rest of the process. Call it before
// anything that takes time and before the process starts any thread of its
// own (the signals are blocked in every thread started later); a signal
// that came before (held by hold_signals()) ends the process here and now.
// `last` is a step taken after every registered one (a command's one JSON
// object, should no step print it). Calling it again does nothing.
void watch_signals(std::function<void(Interruption&)> last = {});

}  // namespace hostapp::run
