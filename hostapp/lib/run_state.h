#pragma once
// The run's state: the movements, every lookup, the period the header dates
// come from and the settings the run uses read one state of the database
// (on PostgreSQL one snapshot). What the run read before that state was
// taken (the host's settings, the period the window looked up) is read
// again inside it, and a difference, like a setting that could not be
// read, stops the run at its next read. Internal to the host library.
#include <optional>
#include <string>

namespace hostapp {

// Notes a host setting as the run read it from VSV (nothing: no such row).
void note_setting(const std::string& name, const std::optional<std::string>& value);

// Notes a failure that stops the run at its next read: the error state is
// set to it now and at every read until the run ends.
void stop_run(std::string error, std::string file_error);

// True, with the error state set, when the run has been stopped.
bool run_stopped();

// Takes the run's state on the calling thread's connection when none is
// taken, and reads in it again what was read before. False, with the run
// stopped, when that differs; throws DatabaseError. The state is a reading
// (readings.h); `new_run`: the first of a run.
bool open_run_state(bool new_run = false);

// The run is over: what it read and why it stopped are forgotten.
void end_run();

}  // namespace hostapp
