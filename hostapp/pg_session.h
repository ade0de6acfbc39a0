#pragma once
// One session with a PostgreSQL server over libpq, shared by a connection
// and the rows it streams (whichever goes last closes it).
//
// Rows are streamed through cursors, which live in a transaction. Outside a
// transaction of the caller's, the session opens one for its cursors and
// ends it when the last cursor closes; until then every other statement runs
// under a savepoint, so one that fails leaves the cursors and the earlier
// writes as they were. Inside the caller's transaction the server's rule
// holds: a failed statement spoils the transaction, and commit() says so.
#include <libpq-fe.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hostapp::pg {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class Session {
 public:
  // Connects with the URI (PostgreSQL's environment variables fill what it
  // leaves out). Throws DatabaseError naming the server, never the password.
  explicit Session(const std::string& uri);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one statement with text parameters, prepared once per statement text
  // when there are parameters, and returns its whole result. Without
  // parameters the text may hold several statements. Throws DatabaseError.
  Result run(std::string_view sql, const std::vector<std::string>& params);

  // Opens a cursor over a query and returns its name. Throws DatabaseError.
  std::string open_cursor(std::string_view sql);
  // The next `rows` rows of a cursor; on failure nullptr and *error says why.
  Result fetch(const std::string& cursor, int rows, std::string* error);
  // Closes a cursor; ends the session's own transaction with the last one.
  // Returns what failed, or the empty text (never throws).
  std::string close_cursor(const std::string& cursor) noexcept;

  void begin();
  void commit();

 private:
  struct Command;
  // Runs one command (under a savepoint while the session's own transaction
  // is open) and returns its result, or the first error.
  Result perform(const Command& command);
  Result perform_simple(const std::string& text);
  Result perform_in_pipeline(const Command& command);
  bool send(const Command& command);
  // The prepared statement for `sql`: its name, or empty when the cache is
  // full. Throws DatabaseError when the server refuses it.
  std::string prepared(const std::string& sql, int params);
  std::string end_own_transaction() noexcept;
  void follow_transaction();
  bool guarded() const { return own_transaction_ && !caller_transaction_; }
  // Throws DatabaseError with the server's message unless `r` succeeded.
  void check(const Result& r);
  std::string message(const PGresult* r) const;

  PGconn* conn_ = nullptr;
  std::string uri_;
  std::unordered_map<std::string, std::string> prepared_;
  std::set<std::string> cursors_;
  unsigned long next_cursor_ = 0;
  bool own_transaction_ = false;      // opened by the session for its cursors
  bool caller_transaction_ = false;   // between begin() and commit()
  std::string transaction_failure_;   // the first failure in the caller's transaction
};

}  // namespace hostapp::pg
