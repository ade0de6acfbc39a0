#include "hostapp/db/pg/rows.h"

#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace hostapp::pg {
namespace {

// Rows a cursor fetches at a time: enough to make each round trip to the
// server count, few enough to keep a batch to a few megabytes.
constexpr int kBatchRows = 5000;

// One row of a result, read as the data library's Rows.
class ResultRowsBase : public Rows {
 public:
  int columns() const override { return static_cast<int>(names_.size()); }
  std::string_view column_name(int i) const override { return names_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override { return PQgetisnull(current_.get(), row_, i) == 1; }
  std::string_view text(int i) const override {
    return {PQgetvalue(current_.get(), row_, i),
            static_cast<std::size_t>(PQgetlength(current_.get(), row_, i))};
  }
  double real(int i) const override {
    std::string_view t = text(i);
    double value = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() ? value : 0.0;
  }
  const std::string& error() const override { return error_; }

 protected:
  // Takes `r` as the current result, standing at `row`.
  void take(Result r, int row) {
    current_ = std::move(r);
    row_ = row;
    if (names_.empty())
      for (int i = 0; i < PQnfields(current_.get()); ++i) names_.emplace_back(PQfname(current_.get(), i));
  }

  Result current_;
  int row_ = 0;
  std::vector<std::string> names_;
  std::string error_;
};

class WholeResultRows final : public ResultRowsBase {
 public:
  explicit WholeResultRows(Result result) { take(std::move(result), -1); }
  Step next() override {
    if (row_ + 1 >= PQntuples(current_.get())) return Step::End;
    ++row_;
    return Step::Row;
  }
};

// Rows as the server sends them, one result each; the session is busy until
// the last has come, or until the statement is cancelled when the rows are
// left unread.
class ServerStreamRows final : public ResultRowsBase {
 public:
  ServerStreamRows(std::shared_ptr<SessionPool> pool, std::string_view sql)
      : pool_(std::move(pool)), session_(pool_->session(/*stream=*/true)) {
    std::string text(sql);
    if (!PQsendQueryParams(session_.conn(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
      throw DatabaseError(session_.message(nullptr));
    PQsetSingleRowMode(session_.conn());
    session_.busy = true;
    Result first(PQgetResult(session_.conn()));
    if (!first || !(PQresultStatus(first.get()) == PGRES_SINGLE_TUPLE || succeeded(first.get()))) {
      std::string message = session_.message(first.get());
      finish();
      throw DatabaseError(message);
    }
    pending_ = PQresultStatus(first.get()) == PGRES_SINGLE_TUPLE;
    take(std::move(first), 0);
    if (!pending_) finish();
  }

  ~ServerStreamRows() override {
    if (!streaming_) return;
    // Left unread: the server stops sending, and what it sent is dropped.
    if (PGcancel* cancel = PQgetCancel(session_.conn())) {
      char reason[256];
      PQcancel(cancel, reason, sizeof reason);
      PQfreeCancel(cancel);
    }
    finish();
  }

  Step next() override {
    if (pending_) {
      pending_ = false;
      return Step::Row;
    }
    if (!streaming_) return ended_;
    Result r(PQgetResult(session_.conn()));
    if (r && PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE) {
      take(std::move(r), 0);
      return Step::Row;
    }
    if (!succeeded(r.get())) {
      error_ = session_.message(r.get());
      ended_ = Step::Error;
    }
    finish();
    return ended_;
  }

 private:
  // Reads what is left of the statement's results; the session is free.
  void finish() {
    while (PGresult* r = PQgetResult(session_.conn())) PQclear(r);
    session_.busy = false;
    streaming_ = false;
  }

  std::shared_ptr<SessionPool> pool_;
  ServerSession& session_;
  bool pending_ = false;     // the first row is read, not yet handed out
  bool streaming_ = true;
  Step ended_ = Step::End;
};

// Rows of a cursor in the connection's transaction, a batch at a time. The
// cursor outlives the commit, so that a transaction can end while its rows
// are read.
class CursorRows final : public ResultRowsBase {
 public:
  CursorRows(std::shared_ptr<SessionPool> pool, std::string_view sql)
      : pool_(std::move(pool)), session_(*pool_->transaction()), name_(pool_->cursor_name()) {
    pool_->run(fmt::format("DECLARE {} NO SCROLL CURSOR WITH HOLD FOR {}", name_, sql), {},
                  /*one=*/true);
    open_ = true;
    ++session_.cursors;
    if (!fetch()) throw DatabaseError(error_);
  }
  ~CursorRows() override { close(); }

  Step next() override {
    if (!open_) return ended_;
    if (row_ + 1 < PQntuples(current_.get())) {
      ++row_;
      return Step::Row;
    }
    if (PQntuples(current_.get()) == kBatchRows && fetch() && PQntuples(current_.get()) > 0) {
      row_ = 0;
      return Step::Row;
    }
    ended_ = error_.empty() ? Step::End : Step::Error;
    close();
    return ended_;
  }

 private:
  bool fetch() {
    Result r(PQexec(session_.conn(), fmt::format("FETCH FORWARD {} FROM {}", kBatchRows, name_).c_str()));
    if (!succeeded(r.get())) {
      error_ = session_.message(r.get());
      if (pool_->transaction() == &session_) pool_->failed_in_transaction(error_);
      return false;
    }
    take(std::move(r), -1);
    return true;
  }

  void close() {
    if (!open_) return;
    open_ = false;
    --session_.cursors;
    if (PQstatus(session_.conn()) == CONNECTION_OK && PQtransactionStatus(session_.conn()) != PQTRANS_INERROR)
      Result(PQexec(session_.conn(), ("CLOSE " + name_).c_str()));
  }

  std::shared_ptr<SessionPool> pool_;
  ServerSession& session_;
  std::string name_;
  bool open_ = false;
  Step ended_ = Step::End;
};

}  // namespace

std::unique_ptr<Rows> whole_result_rows(Result result) {
  return std::make_unique<WholeResultRows>(std::move(result));
}

std::unique_ptr<Rows> streamed_rows(std::shared_ptr<SessionPool> pool, std::string_view sql) {
  if (pool->transaction()) return std::make_unique<CursorRows>(std::move(pool), sql);
  return std::make_unique<ServerStreamRows>(std::move(pool), sql);
}

}  // namespace hostapp::pg
