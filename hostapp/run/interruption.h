#pragma once
// How a command that runs an export ends on SIGINT, SIGTERM or SIGHUP: as a
// failure, at once, with one line on standard error that names the signal
// and says what became of the output file (its temporary file removed, the
// name keeping its earlier content), exit status 128 + the signal number.
// A file-size limit (SIGXFSZ) and a reader that went away (SIGPIPE) are left
// to the write that meets them, which fails with its message.

#include <functional>
#include <string>
#include <vector>

#include "platform/linefile.h"

namespace hostapp::run {

// What a command says when a signal ends it, in place of the one line:
// called on the watcher's thread with the signal, its name and the line
// files dropped (publication is over by then); the process then ends with
// status 128 + the signal.
using SignalReport =
    std::function<void(int sig, const char* name, const std::vector<platform::DroppedFile>& dropped)>;

// A step to take when a signal ends an export, before the process ends (the
// journal completes the run's row): called on the watcher's thread with the
// line that names the signal and the exit status. One step at a time;
// clear_interruption_step() removes it and waits for a step in hand.
void set_interruption_step(std::function<void(const std::string& line, int status)> step);
void clear_interruption_step();

// What a command prints on standard output when a signal ends it (its JSON
// document): called on the watcher's thread after the step, with the same
// line and status, before the line goes to standard error.
void set_signal_document(std::function<void(const std::string& line, int status)> print);

// Takes over the three signals for the rest of the process. Call it before
// the process starts any thread of its own; calling it again does nothing.
void end_exports_on_signals(SignalReport report = {});

}  // namespace hostapp::run
