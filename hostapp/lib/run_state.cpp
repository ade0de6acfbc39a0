/*
 * Ties what a run read before its snapshot to the snapshot itself. note_setting() collects the
 * settings in the thread's data; open_run_state() takes the snapshot, reads them and the period
 * again and stops the run on a difference. A stop stays in run_stop, from where run_stopped() sets
 * the error state again, until end_run() clears it.
 */
#include "hostapp/lib/run_state.h"

#include <fmt/format.h>

#include <cstring>

#include "host/vordal.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/begin_run_state.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/last_read.h"
#include "hostapp/lib/readings.h"
#include "hostapp/lib/settings.h"
#include "hostapp/lib/thread_data.h"
#include "platform/text.h"

namespace hostapp {
namespace {

// Escaped: the module takes the message as a C string, which a NUL would cut.
std::string shown(const std::optional<std::string>& value) {
  return value ? "'" + terminal_text(*value) + "'" : "no setting";
}

std::string date_text(const vordal::Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

// The settings read before, as VSV holds them now: "" when they are the same.
std::string changed_settings(ThreadData& d) {
  for (const auto& [name, value] : d.settings_read) {
    // A missing row and an empty VALOR differ: nothing when read and "" now counts as a change.
    const std::optional<std::string> now = stored_setting(name);
    if (now != value)
      return fmt::format("the host setting {} in table VSV was {} when read and is {} now: export again", name,
                         shown(value), shown(now));
  }
  return "";
}

// The period in the CPC buffer (the one the header dates come from), as
// CPC holds it now: "" when it is the same, or when the run read none.
std::string changed_period(ThreadData& d) {
  // Fetch() below reads into this same buffer, so the period is copied first and put back whatever
  // Fetch() answers: the run keeps the one it read.
  const vordal::CPCRecord before = d.cpc;
  if (!d.period_read) return "";
  const std::string key =
      fmt::format("the period of company '{}', year '{}', month '{}' in table CPC", platform::cstr(before.CIA),
                  platform::cstr(before.ANO), platform::cstr(before.MES));
  const std::uint8_t found = vordal::Access_CPC().Fetch();
  const vordal::CPCRecord now = d.cpc;
  d.cpc = before;
  if (found == vordal::kReadFailed)
    return std::string(vordal::Error()) + " " + vordal::FileError();
  if (found != 0)
    return key + (last_read_found_no_row() ? " is gone since it was read" : " is no period now: " +
                                                                                 std::string(vordal::Error())) +
           ": export again";
  // Only FECHA is compared; a change in another column of the row does not stop the run.
  if (std::memcmp(&now.FECHA, &before.FECHA, sizeof now.FECHA) != 0)
    return fmt::format("{} had FECHA {} when read and has {} now: export again", key, date_text(before.FECHA),
                       date_text(now.FECHA));
  return "";
}

}  // namespace

void note_setting(const std::string& name, const std::optional<std::string>& value) {
  for (auto& [n, v] : thread_data().settings_read)
    if (n == name) {
      v = value;
      return;
    }
  thread_data().settings_read.emplace_back(name, value);
}

void stop_run(std::string error, std::string file_error) {
  ThreadData& d = thread_data();
  d.run_stop = {std::move(error), std::move(file_error)};
  // open_run_state() sets this to true after its call, so a stop for another reason leaves it
  // false.
  d.state_changed = false;
  fail(d.run_stop->first, d.run_stop->second);
}

bool run_stopped() {
  ThreadData& d = thread_data();
  if (!d.run_stop) return false;
  fail(d.run_stop->first, d.run_stop->second);
  return true;
}

bool open_run_state(bool new_run) {
  ThreadData& d = thread_data();
  if (d.snapshot) return true;
  Connection& db = connection();
  reading_begins(new_run);
  try {
    db.begin_snapshot();
  } catch (const DatabaseError&) {
    // d.snapshot is still false here, so drop_statement() would not end this reading; left
    // counted, it would keep every write from its turn.
    reading_ends();
    throw;
  }
  // Set before the calls that may throw, so that drop_statement() then ends both the snapshot and
  // the reading.
  d.snapshot = true;
  if (const unsigned n = readers(); n > 1) d.readers = db.share_snapshot(n);
  std::string changed = changed_settings(d);
  if (changed.empty()) changed = changed_period(d);
  if (changed.empty()) return true;
  d.drop_statement();
  stop_run("what the run read before it started has changed:", changed);
  d.state_changed = true;
  return false;
}

void end_run() {
  ThreadData& d = thread_data();
  d.settings_read.clear();
  d.period_read = false;
  d.run_stop.reset();
  d.state_changed = false;
}

SettingsRead settings_read() { return thread_data().settings_read; }

void read_before(const SettingsRead& settings) {
  for (const auto& [name, value] : settings) note_setting(name, value);
}

void begin_run_state() {
  try {
    // The result needs no test: on false the stop is already noted.
    open_run_state(true);
  } catch (const DatabaseError& e) {
    thread_data().drop_statement();
    stop_run("the run's state cannot be taken:", e.what());
  }
}

}  // namespace hostapp

bool vordal::ResetChangedState() {
  // A stop for a failure, such as a snapshot that could not be taken, is kept and answered with
  // false.
  if (!hostapp::thread_data().state_changed) return false;
  hostapp::end_run();
  return true;
}
