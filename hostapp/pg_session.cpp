/*
 * Sends statements to the server and keeps track of who owns the open transaction: the caller, the
 * session on behalf of its cursors, or nobody. Public calls build a Command and hand it to
 * perform(), which sends it plainly or, while only the session's own transaction is open, between
 * a savepoint and its release. Two flags and the set of open cursor names decide this, and each
 * call that opens or ends a transaction must keep them in step with the server. Errors pass
 * through message(), which removes the password before a text leaves the session.
 */
#include "hostapp/pg_session.h"

#include <fmt/format.h>

#include "hostapp/database.h"
#include "hostapp/pg_uri.h"

namespace hostapp::pg {
namespace {

// Prepared statements kept per session; statements past this many are sent
// unprepared, so that generated statement texts cannot fill the server.
constexpr std::size_t kPreparedLimit = 256;

constexpr const char* kSavepoint = "SAVEPOINT plema_guard";
constexpr const char* kRelease = "RELEASE SAVEPOINT plema_guard";
// ROLLBACK TO undoes the work but leaves the savepoint standing, so it is released as well;
// otherwise each failure would leave one more behind.
constexpr const char* kRollbackToSavepoint =
    "ROLLBACK TO SAVEPOINT plema_guard; RELEASE SAVEPOINT plema_guard";

// A null result counts as failure: libpq gives one when a command could not be sent or memory ran
// out. An empty statement counts as success.
bool succeeded(const PGresult* r) {
  if (!r) return false;
  auto status = PQresultStatus(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ||
         status == PGRES_EMPTY_QUERY;
}

// Lines of a server message joined into one, blanks collapsed.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == '\n' || c == '\t' || c == '\r' || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The pointers borrow from `params`, which must stay alive and unchanged until the command has
// been sent.
std::vector<const char*> values_of(const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  return values;
}

}  // namespace

// One request to the server in the form send() needs. `params` is borrowed, not copied, so the
// caller's vector must outlive the call to perform().
struct Session::Command {
  enum class Kind { Text, Params, Prepared, Prepare } kind;
  std::string text{};                    // SQL, or the prepared statement's name
  const std::vector<std::string>* params = nullptr;
  int param_count = 0;                   // for Prepare
  std::string name{};                    // for Prepare
};

Session::Session(const std::string& uri) : uri_(uri) {
  // Later keywords override what the URI says: texts always travel as UTF-8.
  const char* keys[] = {"fallback_application_name", "dbname", "client_encoding", nullptr};
  const char* values[] = {"plema", uri.c_str(), "UTF8", nullptr};
  // The final 1 lets libpq expand the dbname value, so that a whole URI may stand there.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The reason is read before PQfinish, since it lives in the connection. The connection is
    // closed here because a constructor that throws never reaches the destructor.
    std::string reason = conn_ ? message(nullptr) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    throw DatabaseError(fmt::format(
        "cannot connect to {}: {} (check the URI, the PG* environment variables and that the "
        "server is running)",
        uri_without_password(uri), reason));
  }
  // The server's notices (a cascading drop, say) are not the user's business.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  // Dates as YYYY-MM-DD, REALs with every digit they need, and plans made for
  // reading a cursor to its end.
  Result r(PQexec(conn_,
                  "SET DateStyle = ISO; SET extra_float_digits = 3; "
                  "SET cursor_tuple_fraction = 1"));
  if (!succeeded(r.get())) {
    std::string reason = message(r.get());
    PQfinish(conn_);
    conn_ = nullptr;
    throw DatabaseError(reason);
  }
}

Session::~Session() { PQfinish(conn_); }

// Takes the best source there is: the fields of the server's error, else the result's text, else
// the connection's last error, which also serves a null result. The text is scrubbed last, after
// joining, since any of these sources may repeat parts of the URI.
std::string Session::message(const PGresult* r) const {
  std::string text;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary) {
    const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    text = fmt::format("{}: {}", severity ? severity : "ERROR", primary);
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
      text += fmt::format(" DETAIL: {}", detail);
    if (const char* hint = PQresultErrorField(r, PG_DIAG_MESSAGE_HINT))
      text += fmt::format(" HINT: {}", hint);
  } else if (r && *PQresultErrorMessage(r)) {
    text = PQresultErrorMessage(r);
  } else {
    text = PQerrorMessage(conn_);
  }
  text = one_line(text);
  if (text.empty()) text = "the database server gave no reason";
  return scrub(std::move(text), uri_);
}

void Session::check(const Result& r) {
  if (succeeded(r.get())) return;
  std::string text = message(r.get());
  // Only the first failure is kept: the later ones merely say that the transaction is aborted, and
  // commit() must quote the cause.
  if (caller_transaction_ && transaction_failure_.empty()) transaction_failure_ = text;
  throw DatabaseError(text);
}

// Only hands the command to libpq; the caller must collect the results. Parameter types are left
// null for the server to infer, and the results are asked for as text.
bool Session::send(const Command& c) {
  int n = c.params ? static_cast<int>(c.params->size()) : 0;
  std::vector<const char*> values = c.params ? values_of(*c.params) : std::vector<const char*>{};
  switch (c.kind) {
    case Command::Kind::Text:
      return PQsendQuery(conn_, c.text.c_str()) == 1;
    case Command::Kind::Params:
      return PQsendQueryParams(conn_, c.text.c_str(), n, nullptr, values.data(), nullptr,
                               nullptr, 0) == 1;
    case Command::Kind::Prepared:
      return PQsendQueryPrepared(conn_, c.text.c_str(), n, values.data(), nullptr, nullptr, 0) ==
             1;
    case Command::Kind::Prepare:
      return PQsendPrepare(conn_, c.name.c_str(), c.text.c_str(), c.param_count, nullptr) == 1;
  }
  return false;
}

Result Session::perform(const Command& command) {
  if (guarded()) {
    // The newline before the semicolon ends a trailing -- comment in the text, which would
    // otherwise swallow the separator in front of the RELEASE.
    if (command.kind == Command::Kind::Text)
      return perform_simple(fmt::format("{};\n{}\n;{}", kSavepoint, command.text, kRelease));
    return perform_in_pipeline(command);
  }
  if (command.kind == Command::Kind::Text) return perform_simple(command.text);
  if (!send(command)) return nullptr;
  // One command: its result, or the first error.
  Result kept;
  // Reads until null even after an error, because libpq accepts no new command while results are
  // pending. A failure replaces an earlier success, but never an earlier failure.
  while (PGresult* r = PQgetResult(conn_)) {
    if (!kept || (succeeded(kept.get()) && !succeeded(r))) kept.reset(r);
    else PQclear(r);
  }
  return kept;
}

// A text of one or more statements; under the guard it is wrapped in the
// savepoint's statements, whose results are not the caller's.
Result Session::perform_simple(const std::string& text) {
  if (PQsendQuery(conn_, text.c_str()) != 1) return nullptr;
  // All results are collected before any is judged, so that the connection is free for the
  // rollback below.
  std::vector<Result> results;
  while (PGresult* r = PQgetResult(conn_)) results.emplace_back(r);
  for (auto& r : results)
    if (!succeeded(r.get())) {
      if (guarded() && PQtransactionStatus(conn_) == PQTRANS_INERROR)
        Result(PQexec(conn_, kRollbackToSavepoint));
      return std::move(r);
    }
  // With one statement under the guard the results are savepoint, statement, release; dropping the
  // last leaves the statement's own at the back.
  if (guarded() && results.size() >= 2) results.pop_back();   // the release
  return results.empty() ? nullptr : std::move(results.back());
}

// SAVEPOINT, the command and RELEASE go to the server together, in one
// round trip; when the command fails the server skips the release and the
// savepoint is rolled back.
Result Session::perform_in_pipeline(const Command& command) {
  // Both are sent as Params commands because pipeline mode refuses the simple query protocol that
  // Text uses.
  Command savepoint{Command::Kind::Params, kSavepoint};
  Command release{Command::Kind::Params, kRelease};
  if (PQenterPipelineMode(conn_) != 1) return nullptr;
  bool sent = send(savepoint) && send(command) && send(release) && PQpipelineSync(conn_) == 1;
  Result outcome[3];
  int index = 0;
  while (sent) {
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      // A null ends the results of one command, so the index moves from savepoint (0) to command
      // (1) to release (2). A lost connection may never deliver the sync, so a bad status or a
      // fourth null ends the loop too.
      if (PQstatus(conn_) == CONNECTION_BAD || ++index > 3) break;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    Result& slot = outcome[std::min(index, 2)];
    if (!slot || (succeeded(slot.get()) && !succeeded(r))) slot.reset(r);
    else PQclear(r);
  }
  // Pipeline mode must be left before the rollback below, since PQexec is not allowed inside it.
  PQexitPipelineMode(conn_);
  if (!sent || !succeeded(outcome[0].get())) return std::move(outcome[0]);
  if (!succeeded(outcome[1].get()) && PQtransactionStatus(conn_) == PQTRANS_INERROR)
    Result(PQexec(conn_, kRollbackToSavepoint));
  return std::move(outcome[1]);
}

std::string Session::prepared(const std::string& sql, int params) {
  if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
  // An empty name tells run() to send the statement unprepared. Entries are never removed, so
  // names built from the cache size (plema_p1, plema_p2 ...) do not repeat.
  if (prepared_.size() >= kPreparedLimit) return {};
  std::string name = fmt::format("plema_p{}", prepared_.size() + 1);
  Command prepare{Command::Kind::Prepare, sql, nullptr, params, name};
  check(perform(prepare));
  // Stored only once the server has accepted it, so a refused statement can be tried again under
  // the same name.
  prepared_.emplace(sql, name);
  return name;
}

Result Session::run(std::string_view sql, const std::vector<std::string>& params) {
  std::string text(sql);
  // Only the simple protocol takes several statements in one text, and it takes no parameters.
  if (params.empty()) {
    Result r = perform({Command::Kind::Text, text});
    // Comes before the check: when a text such as "BEGIN; ..." fails after its BEGIN, the
    // transaction is already known as the caller's and check() records the failure for commit().
    follow_transaction();
    check(r);
    return r;
  }
  std::string name = prepared(text, static_cast<int>(params.size()));
  Result r = name.empty() ? perform({Command::Kind::Params, text, &params})
                          : perform({Command::Kind::Prepared, name, &params});
  check(r);
  return r;
}

// A statement text may begin or end a transaction itself (BEGIN, ROLLBACK):
// the session's view of it follows the server's.
void Session::follow_transaction() {
  auto status = PQtransactionStatus(conn_);
  if (status == PQTRANS_IDLE) {
    caller_transaction_ = own_transaction_ = false;
    // The cursors ended with their transaction. With their names forgotten, a later close_cursor()
    // sends no CLOSE for them.
    cursors_.clear();
  } else if ((status == PQTRANS_INTRANS || status == PQTRANS_INERROR) && !own_transaction_ &&
             !caller_transaction_) {
    caller_transaction_ = true;
    transaction_failure_.clear();
  }
}

std::string Session::open_cursor(std::string_view sql) {
  std::string name = fmt::format("plema_c{}", ++next_cursor_);
  // Sent as a Params command, so `sql` must be a single statement.
  Command declare{Command::Kind::Params, fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", name, sql)};
  if (own_transaction_ || caller_transaction_) {
    check(perform(declare));
  } else {
    check(Result(PQexec(conn_, "BEGIN")));
    // Alone in the new transaction, the cursor needs no savepoint.
    Result declared = perform(declare);
    if (!succeeded(declared.get())) {
      // Read before the ROLLBACK, which would replace the connection's error text.
      std::string text = message(declared.get());
      Result(PQexec(conn_, "ROLLBACK"));
      throw DatabaseError(text);
    }
    // Set only after the cursor exists, so a refused query leaves the session with no transaction
    // and no guard.
    own_transaction_ = true;
  }
  cursors_.insert(name);
  return name;
}

Result Session::fetch(const std::string& cursor, int rows, std::string* error) {
  Result r = perform({Command::Kind::Params, fmt::format("FETCH FORWARD {} FROM {}", rows, cursor)});
  if (succeeded(r.get())) return r;
  *error = message(r.get());
  if (caller_transaction_ && transaction_failure_.empty()) transaction_failure_ = *error;
  return nullptr;
}

std::string Session::close_cursor(const std::string& cursor) noexcept {
  try {
    // CLOSE is sent only for a cursor still on record in a healthy transaction; in a failed one
    // the server would refuse it.
    if (cursors_.erase(cursor) && PQstatus(conn_) == CONNECTION_OK &&
        PQtransactionStatus(conn_) == PQTRANS_INTRANS)
      perform({Command::Kind::Params, "CLOSE " + cursor});
    return end_own_transaction();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Does nothing while the caller's transaction or another cursor still needs the transaction, so it
// can be called after each closing.
std::string Session::end_own_transaction() noexcept {
  if (!own_transaction_ || caller_transaction_ || !cursors_.empty()) return {};
  own_transaction_ = false;
  if (PQstatus(conn_) != CONNECTION_OK) return message(nullptr);
  bool spoiled = PQtransactionStatus(conn_) == PQTRANS_INERROR;
  Result r(PQexec(conn_, spoiled ? "ROLLBACK" : "COMMIT"));
  if (!succeeded(r.get())) return message(r.get());
  // The server answers the COMMIT of a failed transaction with success and the tag ROLLBACK, so
  // the tag has to be compared.
  if (!spoiled && std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
    return "the writes made while rows were read were rolled back by the server";
  return {};
}

void Session::begin() {
  if (caller_transaction_) throw DatabaseError("a transaction is already open: commit it first");
  // When the session's own transaction is open the caller joins it and no BEGIN is sent. The
  // savepoint guard is off from then on, and a failed statement spoils the open cursors as well.
  if (!own_transaction_) check(Result(PQexec(conn_, "BEGIN")));
  caller_transaction_ = true;
  transaction_failure_.clear();
}

void Session::commit() {
  if (!caller_transaction_) throw DatabaseError("no transaction is open: begin one first");
  caller_transaction_ = false;
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
    Result(PQexec(conn_, "ROLLBACK"));
    cursors_.clear();
    own_transaction_ = false;
    throw DatabaseError("the transaction was rolled back, nothing of it was kept: " +
                        (transaction_failure_.empty() ? message(nullptr) : transaction_failure_));
  }
  if (!cursors_.empty()) {
    // Commit would close the cursors: the transaction ends with the last one.
    own_transaction_ = true;
    return;
  }
  own_transaction_ = false;
  Result r(PQexec(conn_, "COMMIT"));
  check(r);
  if (std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
    throw DatabaseError("the transaction was rolled back by the server, nothing of it was kept");
}

}  // namespace hostapp::pg
