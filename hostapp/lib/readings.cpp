/*
 * Counts the process's open readings and lets one write at a time hold a turn, taken while that
 * count is zero. One mutex guards the shared counters, and a change that may let a waiter through
 * wakes all of them, each of which then tests its own condition again.
 */
#include "hostapp/lib/readings.h"

#include <condition_variable>
#include <mutex>

#include "hostapp/lib/end_reading.h"
#include "hostapp/lib/writing_turn.h"

namespace hostapp {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned readings = 0;         // open in the process now
  unsigned writes_waiting = 0;   // for their turn
  bool writing = false;          // a write holds its turn

  static Gate& get() {
    static Gate* gate = new Gate;   // outlives every thread's reading
    return *gate;
  }
};

}  // namespace

void reading_begins(bool new_run) {
  Gate& g = Gate::get();
  std::unique_lock lock(g.mutex);
  g.changed.wait(lock, [&] { return !g.writing && (!new_run || g.writes_waiting == 0); });
  ++g.readings;
}

void reading_ends() {
  Gate& g = Gate::get();
  std::lock_guard lock(g.mutex);
  --g.readings;
  g.changed.notify_all();
}

WritingTurn::WritingTurn(std::chrono::milliseconds patience) {
  end_reading();
  Gate& g = Gate::get();
  std::unique_lock lock(g.mutex);
  ++g.writes_waiting;
  taken_ = g.changed.wait_for(lock, patience, [&] { return g.readings == 0 && !g.writing; });
  --g.writes_waiting;
  if (taken_) g.writing = true;
  // Needed after a timeout too: new runs held back by writes_waiting may start once this write has
  // given up.
  g.changed.notify_all();
}

WritingTurn::~WritingTurn() {
  if (!taken_) return;
  Gate& g = Gate::get();
  std::lock_guard lock(g.mutex);
  g.writing = false;
  g.changed.notify_all();
}

}  // namespace hostapp
