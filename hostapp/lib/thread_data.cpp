// The per-thread instance of the data library and its connection.
#include "hostapp/lib/thread_data.h"

#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/readings.h"
#include "hostapp/lib/run_state.h"

namespace hostapp {

ThreadData::~ThreadData() {
  drop_statement();
  connection.reset();
}

void ThreadData::drop_rows() {
  read_ahead.reset();
  parallel.reset();
  rows.reset();
  slots.clear();
  rows_read = 0;
  rows_ended = false;
}

void ThreadData::drop_statement() {
  drop_rows();
  count.reset();
  readers.reset();
  if (!snapshot) return;
  if (connection) connection->end_snapshot();
  snapshot = false;
  reading_ends();
}

ThreadData& thread_data() {
  thread_local ThreadData data;
  return data;
}

// The thread reading the movements ahead keeps out of the connection while
// the run uses it otherwise.
Connection& connection() {
  ThreadData& d = thread_data();
  if (d.read_ahead) d.read_ahead->pause();
  if (!d.connection) {
    std::string db = database();
    if (db.empty()) throw DatabaseError("no host database is set");
    d.connection = connect(db);
    d.connected_to = std::move(db);
  }
  return *d.connection;
}

void connect_for_open() {
  ThreadData& d = thread_data();
  if (d.connection && d.connected_to != database()) disconnect();
  connection();
}

void fail(std::string error, std::string file_error) {
  ThreadData& d = thread_data();
  d.error = std::move(error);
  d.file_error = std::move(file_error);
  d.no_row = false;
}

void disconnect() {
  ThreadData& d = thread_data();
  d.drop_statement();
  d.connection.reset();
  d.connected_to.clear();
  // What a run read from that database is no longer to be compared.
  end_run();
}

}  // namespace hostapp

namespace vordal {

MCNRecord& MCN() { return hostapp::thread_data().mcn; }
CPCRecord& CPC() { return hostapp::thread_data().cpc; }
CCORecord& CCO() { return hostapp::thread_data().cco; }
WADRecord& WAD() { return hostapp::thread_data().wad; }

const char* Error() { return hostapp::thread_data().error.c_str(); }
const char* FileError() { return hostapp::thread_data().file_error.c_str(); }

std::uint8_t& GLOBALREQUEST() { return hostapp::thread_data().request; }
std::uint8_t& GLOBALRESPONSE() { return hostapp::thread_data().response; }

}  // namespace vordal
