#include "hostapp/db/pg/session.h"

#include <fmt/format.h>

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

// All results of what was sent: the first error, else the last result.
Result collect(PGconn* conn) {
  Result kept;
  while (PGresult* r = PQgetResult(conn)) {
    if (!kept || (succeeded(kept.get()) && !succeeded(r))) kept.reset(r);
    else PQclear(r);
  }
  return kept;
}

}  // namespace

bool succeeded(const PGresult* r) {
  if (!r) return false;
  auto status = PQresultStatus(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

ServerSession::ServerSession(const std::string& uri) : uri_(uri) {
  // Later keywords override what the URI says: texts always travel as UTF-8.
  const char* keys[] = {"fallback_application_name", "dbname", "client_encoding", nullptr};
  const char* values[] = {"plema", uri.c_str(), "UTF8", nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string reason = conn_ ? message(nullptr) : "out of memory";
    PQfinish(conn_);
    throw DatabaseError(fmt::format(
        "cannot connect to {}: {} (check the URI, the PG* environment variables and that the "
        "server is running)",
        uri_without_password(uri), reason));
  }
  // The server's notices (a cascading drop, say) are not the user's business.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  // Dates as YYYY-MM-DD, REALs with every digit they need, plans made for
  // reading a cursor to its end, and a backslash in a quoted literal an
  // ordinary character (so that only a doubled quote is special in what the
  // literal formatter writes), whatever the server's own settings.
  Result r(PQexec(conn_,
                  "SET DateStyle = ISO; SET extra_float_digits = 3; "
                  "SET cursor_tuple_fraction = 1; SET standard_conforming_strings = on"));
  if (!succeeded(r.get())) {
    std::string reason = message(r.get());
    PQfinish(conn_);
    throw DatabaseError(reason);
  }
}

ServerSession::~ServerSession() { PQfinish(conn_); }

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
  return scrub(std::move(text), uri_);
}

Result ServerSession::run(std::string_view sql, const std::vector<std::string>& params, bool one) {
  std::string text(sql);
  if (params.empty() && !one) return PQsendQuery(conn_, text.c_str()) ? collect(conn_) : nullptr;
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  int n = static_cast<int>(params.size());
  auto it = prepared_.find(text);
  if (it == prepared_.end() && !params.empty() && prepared_.size() < kPreparedLimit) {
    std::string name = fmt::format("plema_p{}", prepared_.size() + 1);
    Result prepared(PQprepare(conn_, name.c_str(), text.c_str(), n, nullptr));
    if (!succeeded(prepared.get())) return prepared;
    it = prepared_.emplace(text, name).first;
  }
  if (it == prepared_.end())
    return Result(PQexecParams(conn_, text.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
  return Result(PQexecPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0));
}

SessionPool::SessionPool(std::string uri) : uri_(std::move(uri)) {
  sessions_.push_back(std::make_unique<ServerSession>(uri_));
}

ServerSession& SessionPool::session(bool stream) {
  if (transaction_) return *transaction_;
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

Result SessionPool::run(std::string_view sql, const std::vector<std::string>& params, bool one) {
  ServerSession& l = session();
  Result r = l.run(sql, params, one);
  // A statement text may begin or end a transaction itself (BEGIN, ROLLBACK).
  auto status = PQtransactionStatus(l.conn());
  if (transaction_ == &l && status == PQTRANS_IDLE) transaction_ = nullptr;
  else if (!transaction_ && (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)) {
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
  run("BEGIN", {});
}

void SessionPool::commit() {
  if (!transaction_) throw DatabaseError("no transaction is open: begin one first");
  ServerSession& l = *transaction_;
  bool spoiled = PQtransactionStatus(l.conn()) == PQTRANS_INERROR;
  Result r(PQexec(l.conn(), spoiled ? "ROLLBACK" : "COMMIT"));
  transaction_ = nullptr;
  if (!succeeded(r.get())) throw DatabaseError(l.message(r.get()));
  if (spoiled || std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
    throw DatabaseError("the transaction was rolled back, nothing of it was kept: " +
                        (transaction_failure_.empty() ? std::string("the server refused it")
                                                      : transaction_failure_));
}

}  // namespace hostapp::pg
