#pragma once
// Waiting out the locks of other connections: a journal write on an SQLite
// file that other exports read (rollback mode) is refused while they read,
// and tried again until it goes through or the patience runs out.
#include <algorithm>
#include <chrono>
#include <thread>

#include "hostapp/db/connection.h"

namespace hostapp::journal {

// Runs `work` on `db` until no other connection's lock stands in its way
// (DatabaseBusy), for at most `patience`; then throws the last
// DatabaseBusy. A statement whose commit was refused may leave its
// transaction open: it is rolled back before `work` runs again whole.
template <class Work>
auto patiently(Connection& db, Work&& work, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    try {
      return work();
    } catch (const DatabaseBusy&) {
      try {
        db.execute("ROLLBACK");
      } catch (const DatabaseError&) {
      }
      if (std::chrono::steady_clock::now() >= deadline) throw;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

}  // namespace hostapp::journal
