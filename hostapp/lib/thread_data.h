#pragma once
// The data library's per-thread instance: row buffers, error state, request
// and response bytes, the thread's database connection and the pass-through
// statement in hand. Internal to the host library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/db/connection.h"

namespace hostapp {

// Where one result column of the pass-through statement goes in the MCN row.
struct ColumnSlot {
  int column;
  char* field;          // nullptr: the REAL column VALOR
  std::size_t size;
};

struct ThreadData {
  vordal::MCNRecord mcn{};
  vordal::CPCRecord cpc{};
  vordal::CCORecord cco{};
  vordal::WADRecord wad{};
  std::string error;
  std::string file_error;
  std::uint8_t request = 0;
  std::uint8_t response = 0;

  std::unique_ptr<Connection> connection;
  std::string connected_to;

  // The pass-through statement; its rows end before the connection. While
  // it is in hand, the connection reads one snapshot (`snapshot`), so that
  // its rows and every keyed read of the run see one state of the database.
  std::unique_ptr<Rows> rows;
  std::vector<ColumnSlot> slots;
  bool rows_ended = false;
  bool snapshot = false;

  // Advances at every opening of the tables and every new statement: the
  // keyed answers kept from before are not used again.
  std::uint64_t generation = 0;

  ~ThreadData();
  void drop_statement();
};

// The calling thread's instance.
ThreadData& thread_data();

// The thread's connection, made on first use. Throws DatabaseError.
Connection& connection();

// Connects on a table's open: to the host's database, or again when the host
// names another database since the thread connected. Throws DatabaseError.
void connect_for_open();

// Error state: cleared after success, set with the data library's text and
// the database's own message after a failure.
inline void succeed() {
  ThreadData& d = thread_data();
  d.error.clear();
  d.file_error.clear();
}
void fail(std::string error, std::string file_error = {});

}  // namespace hostapp
