#include "hostapp/db/pg/session.h"

#include <fmt/format.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "hostapp/db/connection.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp::pg {
namespace {

// Prepared statements kept per session; statements past this many are sent
// unprepared, so that generated statement texts cannot fill the server.
constexpr std::size_t kPreparedLimit = 256;

// Lines of a server message joined into one, blanks collapsed.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The read wait in seconds: PLEMA_PG_READ_TIMEOUT when it is a whole number
// above 0, else kReadWait.
int read_wait() {
  const char* given = std::getenv("PLEMA_PG_READ_TIMEOUT");
  if (given && *given) {
    char* end = nullptr;
    const long seconds = std::strtol(given, &end, 10);
    if (*end == '\0' && seconds > 0 && seconds < 86400 * 7) return static_cast<int>(seconds);
  }
  return kReadWait;
}

// What a statement's text says of what was waited for: its first words.
std::string statement_words(std::string_view sql) {
  std::string words = one_line(std::string(sql.substr(0, 200)));
  if (words.size() > 60) words = words.substr(0, 60) + "...";
  return words;
}

}  // namespace

bool succeeded(const PGresult* r) {
  if (!r) return false;
  auto status = PQresultStatus(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

namespace {

// What a session waits for unless the URI or the environment says otherwise:
// a server that answers at all (connect_timeout, seconds), and, on TCP, a
// peer that is gone (keepalives; tcp_user_timeout, milliseconds, for data
// never acknowledged).
struct Wait {
  const char* keyword;
  const char* value;
};
constexpr Wait kWaits[] = {{"connect_timeout", "10"},   {"keepalives_idle", "60"},
                           {"keepalives_interval", "10"}, {"keepalives_count", "6"},
                           {"tcp_user_timeout", "120000"}};
// How long a statement waits for a lock another session holds.
constexpr const char* kLockTimeout = "30s";

// The value the environment gives `keyword`, if any: libpq's variables for
// the options the host sets (the keepalives have none).
std::optional<std::string> from_environment(const char* keyword) {
  static constexpr std::pair<std::string_view, const char*> kVariables[] = {
      {"connect_timeout", "PGCONNECT_TIMEOUT"}, {"options", "PGOPTIONS"}};
  for (const auto& [k, variable] : kVariables)
    if (k == keyword) {
      const char* value = std::getenv(variable);
      if (value && *value) return std::string(value);
    }
  return std::nullopt;
}

std::optional<std::string> given(const std::string& uri, const char* keyword) {
  if (auto v = uri_option(uri, keyword)) return v;
  return from_environment(keyword);
}

// The URI's options, or PGOPTIONS when the URI gives none (libpq reads it
// only then), set a lock_timeout of their own.
bool lock_timeout_given(const std::string& uri) {
  std::string options = uri_option(uri, "options").value_or(from_environment("options").value_or(""));
  return options_set(options, "lock_timeout");
}

}  // namespace

ServerSession::ServerSession(const std::string& uri) : uri_(uri) {
  if (auto problem = parse_problem(uri))
    throw DatabaseError("cannot connect: " + *problem + " (check the URI)");
  // Later keywords override what the URI says: texts always travel as UTF-8.
  std::vector<const char*> keys = {"fallback_application_name", "dbname", "client_encoding"};
  std::vector<const char*> values = {"plema", uri.c_str(), "UTF8"};
  for (const Wait& w : kWaits)
    if (!given(uri, w.keyword)) {
      keys.push_back(w.keyword);
      values.push_back(w.value);
    }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    const std::string raw = conn_ ? PQerrorMessage(conn_) : "out of memory";
    const bool missing = raw.find("database \"") != std::string::npos && raw.find("does not exist") != std::string::npos;
    std::string reason = !weak_secret(uri) ? (conn_ ? message(nullptr) : raw)
                         : missing        ? "the database does not exist"
                                          : "the server's message is left out, since it could show the "
                                            "password (it is short, or like the user name, the host or the "
                                            "database name)";
    if (raw.find("timeout expired") != std::string::npos)
      reason += fmt::format(" (no answer from the server within the connect timeout of {} s; set "
                            "connect_timeout in the URI to wait longer)",
                            given(uri, "connect_timeout").value_or(kWaits[0].value));
    PQfinish(conn_);
    conn_ = nullptr;
    std::string text = fmt::format(
        "cannot connect to {}: {} (check the URI, the PG* environment variables and that the "
        "server is running)",
        uri_without_password(uri), reason);
    if (missing) throw DatabaseMissing(text);
    throw DatabaseError(text);
  }
  // The server's notices (a cascading drop, say) are not the user's business.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  // Dates as YYYY-MM-DD, REALs with every digit they need, plans made for
  // reading a cursor to its end, and a backslash in a quoted literal an
  // ordinary character (so that only a doubled quote is special in what the
  // literal formatter writes), whatever the server's own settings; and no
  // endless wait for a lock.
  std::string settings =
      "SET DateStyle = ISO; SET extra_float_digits = 3; "
      "SET cursor_tuple_fraction = 1; SET standard_conforming_strings = on";
  if (!lock_timeout_given(uri)) settings += fmt::format("; SET lock_timeout = '{}'", kLockTimeout);
  Result r, path;
  try {
    r = exec(settings + "; SHOW lock_timeout");
    if (succeeded(r.get())) path = exec("SELECT pg_catalog.current_setting('search_path')");
  } catch (const DatabaseError&) {
    PQfinish(conn_);
    throw;
  }
  if (!succeeded(r.get())) {
    std::string reason = message(r.get());
    PQfinish(conn_);
    throw DatabaseError(reason);
  }
  lock_timeout_ = PQntuples(r.get()) == 1 ? PQgetvalue(r.get(), 0, 0) : "";
  if (!succeeded(path.get()) || PQntuples(path.get()) != 1) {
    std::string reason = message(path.get());
    PQfinish(conn_);
    throw DatabaseError(reason);
  }
  role_path_ = PQgetvalue(path.get(), 0, 0);
}

namespace {

// The search_path for reading, made from the role's: pg_catalog, the
// schemas of the role's search_path that hold a host table, in its order
// (else its first schema), then pg_temp. Every operator of the statement is
// pg_catalog's, since the role's search_path is the one in force when it
// runs.
constexpr const char* kReadingPath =
    "SELECT pg_catalog.set_config('search_path', pg_catalog.concat_ws(', ', 'pg_catalog', COALESCE("
    "(SELECT pg_catalog.string_agg(pg_catalog.quote_ident(p.s), ', ' ORDER BY p.i) "
    "FROM pg_catalog.unnest(pg_catalog.current_schemas(false)) WITH ORDINALITY AS p(s, i) "
    "WHERE p.s OPERATOR(pg_catalog.<>) 'pg_catalog' AND EXISTS (SELECT FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace "
    "WHERE n.nspname OPERATOR(pg_catalog.=) p.s AND c.relname OPERATOR(pg_catalog.=) "
    "ANY ('{mcn,cpc,cco,wad,vsv,plema_exports}'::pg_catalog.name[]))), "
    "pg_catalog.quote_ident(pg_catalog.current_schema())), 'pg_temp'), false)";

}  // namespace

void ServerSession::read_path(bool reading) {
  if (reading == reading_) return;
  const char* role[] = {role_path_.c_str()};
  const char* set_role = "SELECT pg_catalog.set_config('search_path', $1, false)";
  Result r = reading ? exec(kReadingPath)
                     : results(PQsendQueryParams(conn_, set_role, 1, nullptr, role, nullptr, nullptr, 0), set_role);
  if (!succeeded(r.get())) throw DatabaseError(message(r.get()));
  reading_ = reading;
}

ServerSession::~ServerSession() { PQfinish(conn_); }

void ServerSession::wait_for_input(std::string_view what) {
  // A session libpq has dropped has nothing more to wait for.
  if (PQstatus(conn_) == CONNECTION_BAD || PQsocket(conn_) < 0) return;
  const int seconds = read_wait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{PQsocket(conn_), POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0) break;
    // Nothing came: the statement is stopped, and the session, whose
    // answer may still come, is closed, so that nothing reads it later.
    if (PGcancel* request = PQgetCancel(conn_)) {
      char reason[256];
      PQcancel(request, reason, sizeof reason);
      PQfreeCancel(request);
    }
    shutdown(PQsocket(conn_), SHUT_RDWR);
    // libpq sees the end at once and drops what it waited for.
    PQconsumeInput(conn_);
    if (PQstatus(conn_) == CONNECTION_BAD)
      while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    throw DatabaseError(fmt::format(
        "no answer from the server for {} s while waiting for {}: the statement was cancelled and its session "
        "closed (the server or its session may be stopped or overloaded; PLEMA_PG_READ_TIMEOUT sets how many "
        "seconds to wait)",
        seconds, what));
  }
  PQconsumeInput(conn_);
}

Result ServerSession::next_result(std::string_view what) {
  while (PQisBusy(conn_) && PQstatus(conn_) != CONNECTION_BAD && PQsocket(conn_) >= 0) wait_for_input(what);
  return Result(PQgetResult(conn_));
}

Result ServerSession::results(int sent, std::string_view what) {
  if (!sent) return nullptr;
  const std::string waited = "the answer to " + statement_words(what);
  Result kept;
  while (Result r = next_result(waited)) {
    if (!kept || succeeded(kept.get())) kept = std::move(r);
  }
  return kept;
}

Result ServerSession::exec(const std::string& sql) { return results(PQsendQuery(conn_, sql.c_str()), sql); }

std::string ServerSession::message(const PGresult* r) const {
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
  // A lock not granted in time: say what was waited for, and how long.
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (state && std::string_view(state) == "55P03")
    text += fmt::format(" (waited {} for a lock that another session holds on the table; the lock_timeout "
                        "of the URI's options or PGOPTIONS sets how long)",
                        lock_timeout_.empty() ? std::string("the lock_timeout") : lock_timeout_);
  return scrub(std::move(text), uri_);
}

Result ServerSession::run(std::string_view sql, const std::vector<std::string>& params, bool one) {
  std::string text(sql);
  if (params.empty() && !one) return exec(text);
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  int n = static_cast<int>(params.size());
  auto it = prepared_.find(text);
  if (it == prepared_.end() && !params.empty() && prepared_.size() < kPreparedLimit) {
    std::string name = fmt::format("plema_p{}", prepared_.size() + 1);
    Result prepared = results(PQsendPrepare(conn_, name.c_str(), text.c_str(), n, nullptr), text);
    if (!succeeded(prepared.get())) return prepared;
    it = prepared_.emplace(text, name).first;
  }
  if (it == prepared_.end())
    return results(PQsendQueryParams(conn_, text.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0), text);
  return results(PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0), text);
}

SessionPool::SessionPool(std::string uri) : uri_(std::move(uri)) {
  sessions_.push_back(std::make_unique<ServerSession>(uri_));
}

ServerSession& SessionPool::session(bool stream) {
  if (transaction_) return *transaction_;
  if (snapshot_stream_) return snapshot_session(stream);
  for (auto& l : sessions_) {
    if (l->busy || (stream && l->cursors > 0)) continue;
    // A session the server has ended (it restarted, say) is opened anew, so
    // that a long-lived program goes on once the server is back.
    if (PQstatus(l->conn()) == CONNECTION_BAD && l->cursors == 0) l = std::make_unique<ServerSession>(uri_);
    return *l;
  }
  sessions_.push_back(std::make_unique<ServerSession>(uri_));
  return *sessions_.back();
}

Result SessionPool::run(std::string_view sql, const std::vector<std::string>& params, bool one, bool reading) {
  ServerSession& l = session();
  if (!transaction_) l.read_path(reading || snapshot_stream_);
  Result r = l.run(sql, params, one);
  // A statement text may begin or end a transaction itself (BEGIN, ROLLBACK);
  // the snapshot's sessions are in theirs by design.
  auto status = PQtransactionStatus(l.conn());
  if (transaction_ == &l && status == PQTRANS_IDLE) transaction_ = nullptr;
  else if (!transaction_ && !snapshot_stream_ && (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)) {
    transaction_ = &l;
    transaction_failure_.clear();
  }
  if (!succeeded(r.get())) {
    std::string text = l.message(r.get());
    if (transaction_ == &l) failed_in_transaction(text);
    throw DatabaseError(text);
  }
  return r;
}

void SessionPool::failed_in_transaction(const std::string& message) {
  if (transaction_failure_.empty()) transaction_failure_ = message;
}

void SessionPool::begin() {
  if (transaction_) throw DatabaseError("a transaction is already open: commit it first");
  if (snapshot_stream_) throw DatabaseError("the connection reads a snapshot: end it first");
  run("BEGIN", {});
}

void SessionPool::begin_writing() {
  if (transaction_) throw DatabaseError("a transaction is already open: commit it first");
  if (snapshot_stream_) throw DatabaseError("the connection reads a snapshot: end it first");
  run("BEGIN", {}, /*one=*/false, /*reading=*/true);
  run("SELECT pg_catalog.pg_advisory_xact_lock(CAST(5075846524 AS BIGINT))", {});
}

void SessionPool::commit() {
  if (!transaction_) throw DatabaseError("no transaction is open: begin one first");
  ServerSession& l = *transaction_;
  bool spoiled = PQtransactionStatus(l.conn()) == PQTRANS_INERROR;
  Result r = l.exec(spoiled ? "ROLLBACK" : "COMMIT");
  transaction_ = nullptr;
  if (!succeeded(r.get())) throw DatabaseError(l.message(r.get()));
  if (spoiled || std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
    throw DatabaseError("the transaction was rolled back, nothing of it was kept: " +
                        (transaction_failure_.empty() ? std::string("the server refused it")
                                                      : transaction_failure_));
}

void SessionPool::begin_snapshot() {
  if (transaction_ || snapshot_stream_) return;
  ServerSession& l = session(/*stream=*/true);
  l.read_path(true);
  Result r = l.exec("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT pg_catalog.pg_export_snapshot()");
  if (!succeeded(r.get()) || PQntuples(r.get()) != 1) {
    std::string text = l.message(r.get());
    if (PQtransactionStatus(l.conn()) != PQTRANS_IDLE) l.exec("ROLLBACK");
    throw DatabaseError(text);
  }
  snapshot_id_ = PQgetvalue(r.get(), 0, 0);
  snapshot_stream_ = &l;
}

void SessionPool::join_snapshot(const std::string& id) {
  if (transaction_ || snapshot_stream_) throw DatabaseError("the connection reads a snapshot: end it first");
  ServerSession& l = session(/*stream=*/true);
  l.read_path(true);
  Result r = l.exec("BEGIN ISOLATION LEVEL REPEATABLE READ; SET TRANSACTION SNAPSHOT '" + id + "'");
  if (!succeeded(r.get())) {
    std::string text = l.message(r.get());
    if (PQtransactionStatus(l.conn()) != PQTRANS_IDLE) l.exec("ROLLBACK");
    throw DatabaseError(text);
  }
  snapshot_id_ = id;
  snapshot_stream_ = &l;
}

ServerSession& SessionPool::snapshot_session(bool stream) {
  if (!snapshot_stream_->busy && (stream || snapshot_stream_->cursors == 0)) return *snapshot_stream_;
  if (!snapshot_reads_) {
    // A session of its own, in a transaction that reads the exported snapshot.
    sessions_.push_back(std::make_unique<ServerSession>(uri_));
    ServerSession& l = *sessions_.back();
    l.read_path(true);
    Result r = l.exec("BEGIN ISOLATION LEVEL REPEATABLE READ; SET TRANSACTION SNAPSHOT '" + snapshot_id_ + "'");
    if (!succeeded(r.get())) {
      std::string text = l.message(r.get());
      // The snapshot lives only as long as the session that exported it.
      const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      if (state && std::string_view(state) == "22023")
        text = "the run's first session with the server, which holds the run's snapshot, has ended, so the "
               "lookups cannot read the run's state (export again): " + text;
      sessions_.pop_back();
      throw DatabaseError(text);
    }
    snapshot_reads_ = &l;
  }
  if (snapshot_reads_->busy)
    throw DatabaseError("one statement's rows at a time can be read in a snapshot: read them to the end first");
  return *snapshot_reads_;
}

void SessionPool::end_snapshot() noexcept {
  for (ServerSession* l : {snapshot_stream_, snapshot_reads_}) {
    if (!l || PQstatus(l->conn()) != CONNECTION_OK) continue;
    PGTransactionStatusType status = PQtransactionStatus(l->conn());
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
      try {
        l->exec(status == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT");
      } catch (const DatabaseError&) {
        // A session that does not answer is closed; the server rolls back.
      }
    }
  }
  snapshot_stream_ = snapshot_reads_ = nullptr;
  snapshot_id_.clear();
}

}  // namespace hostapp::pg
