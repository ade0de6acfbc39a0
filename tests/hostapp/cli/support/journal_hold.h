#pragma once
// Holds the journal of exports against writes while a test signals a run
// that waits for it, and waits for that run's end without hoping.
#include <memory>
#include <string>

#include "hostapp/db/connection.h"
#include "support/run_plema.h"

namespace plema_test {

// A session of the test that keeps every other connection from writing the
// journal while it lives: on an SQLite file out of WAL mode (the caller sets
// the mode) a reader's transaction, on a server the table locked.
class JournalHold {
 public:
  explicit JournalHold(const std::string& db);
  ~JournalHold();   // lets go
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;

  // On a server, waits until a statement of `run` waits for the lock
  // (false when none did before it ended); on SQLite, where no wait is to
  // be seen, true at once.
  bool waited_for_by(PlemaProcess& run);

 private:
  std::string db_;
  std::unique_ptr<hostapp::Connection> session_;
  bool server_;
};

// Waits up to ten seconds for `run` to end by itself: false when it did not.
bool ends_by_itself(PlemaProcess& run);

}  // namespace plema_test
