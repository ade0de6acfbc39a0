#pragma once
// The sessions with a PostgreSQL server behind one connection of the data
// library. A statement's rows are read as the server sends them, row by row;
// while they are, the session that sends them is busy, and other statements
// go to another session of the same connection, opened the first time one is
// needed and kept. Inside a transaction every statement goes to the
// transaction's session, and rows are read there through a cursor.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hostapp::pg {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

bool succeeded(const PGresult* r);

// How long a read waits for the server's next message, in seconds, unless
// PLEMA_PG_READ_TIMEOUT says otherwise.
constexpr int kReadWait = 120;

// One session with the server.
class ServerSession {
 public:
  // Connects with the URI (PostgreSQL's environment variables fill what it
  // leaves out). Unless the URI or the environment set them, a connection
  // waits at most 10 s for the server, and a statement 30 s for a lock.
  // Throws DatabaseError naming the server, never the password
  // (DatabaseMissing when the database does not exist).
  explicit ServerSession(const std::string& uri);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  PGconn* conn() const { return conn_; }
  // Runs a statement, prepared once per text when it has parameters, and
  // returns its whole result, or the error. Without parameters the text may
  // hold several statements, unless `one` says it must be one.
  Result run(std::string_view sql, const std::vector<std::string>& params, bool one = false);
  // The server's message for a failed result (or for the session itself).
  std::string message(const PGresult* r) const;

  // No read waits endlessly: every wait for the server's next message (a
  // result, a row) lasts at most the read wait (kReadWait seconds, or
  // PLEMA_PG_READ_TIMEOUT). When it runs out, the statement is cancelled,
  // the session closed, and DatabaseError says what was waited for.
  // The next result of what was sent, nullptr after the last.
  Result next_result(std::string_view what);
  // All results of what was sent (`sent`: the send call's answer): the
  // first error, else the last result; nullptr when nothing could be sent.
  Result results(int sent, std::string_view what);
  // Sends `sql` (any number of statements) and takes its results.
  Result exec(const std::string& sql);
  // Waits for the server's next message and takes it in.
  void wait_for_input(std::string_view what);

  // What names in a statement stand for. For reading, the built-in
  // operators, functions and types come first and only the schemas that
  // hold host tables follow (pg_catalog, those schemas in the role's order,
  // else the role's first schema; temporary tables last), so nothing of
  // another schema in the role's search_path stands in for them. For
  // writing (a new table goes to the role's first schema), the role's own
  // search_path. Set only when it changes; throws DatabaseError.
  void read_path(bool reading);

  bool busy = false;   // a statement's rows are being read from it
  int cursors = 0;     // cursors open on it, which a stream must not hold up

 private:
  PGconn* conn_ = nullptr;
  std::string uri_;
  std::string lock_timeout_;   // as the server shows it: "30s"
  std::string role_path_;      // the role's search_path, as the server shows it
  bool reading_ = false;       // the search_path for reading is set
  std::unordered_map<std::string, std::string> prepared_;
};

// The sessions of one connection of the data library.
class SessionPool {
 public:
  explicit SessionPool(std::string uri);   // connects; throws DatabaseError

  // The session for the next statement: the transaction's, else an idle
  // one; for a stream, one without cursors too.
  ServerSession& session(bool stream = false);
  ServerSession* transaction() const { return transaction_; }

  // ServerSession::run on session(), with the search_path for reading when
  // `reading` and no transaction of begin() is open (a transaction may
  // write). Throws DatabaseError with the server's message.
  Result run(std::string_view sql, const std::vector<std::string>& params, bool one = false,
             bool reading = false);
  // A new cursor name, unique within the connection.
  std::string cursor_name() { return "plema_c" + std::to_string(++cursors_); }
  // Notes a failure in the transaction, which the commit reports.
  void failed_in_transaction(const std::string& message);

  void begin();
  void commit();
  // A transaction whose statements read with the search_path for reading,
  // under a lock of the transaction that every begin_writing() of the
  // database takes first.
  void begin_writing();
  // One snapshot for every statement until end_snapshot(): the session a
  // stream will use opens a REPEATABLE READ transaction and exports its
  // snapshot; while the stream keeps it busy, other statements go to a
  // second session whose transaction takes that snapshot. None when a
  // transaction of begin() is open. Throws DatabaseError.
  void begin_snapshot();
  void end_snapshot() noexcept;
  // The snapshot begin_snapshot() exported ("" when none is open), and the
  // same snapshot taken in by the session a stream will use, as
  // begin_snapshot() would open it. Throws DatabaseError.
  const std::string& snapshot_id() const { return snapshot_id_; }
  void join_snapshot(const std::string& id);
  const std::string& uri() const { return uri_; }

 private:
  ServerSession& snapshot_session(bool stream);

  std::string uri_;
  std::vector<std::unique_ptr<ServerSession>> sessions_;
  ServerSession* transaction_ = nullptr;
  std::string transaction_failure_;   // the first failure in the transaction
  // The snapshot's sessions: the exporting one, and the one that took it.
  ServerSession* snapshot_stream_ = nullptr;
  ServerSession* snapshot_reads_ = nullptr;
  std::string snapshot_id_;
  unsigned long cursors_ = 0;
};

}  // namespace hostapp::pg
