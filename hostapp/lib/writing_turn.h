#pragma once
// A write of the journal taking its turn between the readings of this
// process's runs.
#include <chrono>

namespace hostapp {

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

}  // namespace hostapp
