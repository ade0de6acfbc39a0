#pragma once
// The start of a run's state, taken before the run reads anything, and the
// host's settings read before it, which the state reads again.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostapp {

// Takes the calling thread's run state now, before the run reads its
// settings and its period, so that they and the movements read one state
// of the database; what the host read before (its settings) is read again
// in it. A difference or a failure stops the run at its first read, with
// the reason. Without it the state is taken when the movements are counted,
// and the settings and the period the window read are read again then.
void begin_run_state();

// The host's settings (name, value; no value: no such row) the calling
// thread read before its run, in the order read.
using SettingsRead = std::vector<std::pair<std::string, std::optional<std::string>>>;
SettingsRead settings_read();
// Notes `settings` as read before the calling thread's next run, as if it
// had read them itself: a run on a thread of its own (a batch's job) whose
// settings another thread read reads them again in its state, and a value
// changed since stops it.
void read_before(const SettingsRead& settings);

}  // namespace hostapp
