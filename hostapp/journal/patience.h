#pragma once
// Waiting out the locks of other connections: a journal write on an SQLite
// file that other exports read (rollback mode) is refused while they read,
// and tried again until it goes through or the patience runs out; and the
// write transaction such a write runs in.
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

// Runs `work` in one transaction that takes the database's write lock first
// (Connection::begin_writing()) and commits it, answering what `work`
// answers; a DatabaseError on the way rolls it back and is thrown on.
template <class Work>
auto writing(Connection& db, Work&& work) {
  db.begin_writing();
  try {
    auto answer = work();
    db.execute("COMMIT");
    return answer;
  } catch (const DatabaseError&) {
    try {
      db.execute("ROLLBACK");
    } catch (const DatabaseError&) {
    }
    throw;
  }
}

}  // namespace hostapp::journal
