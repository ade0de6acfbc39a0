#include "hostapp/db/pg/rows.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace hostapp::pg {
namespace {

// Rows a cursor fetches at a time: enough to make each round trip to the
// server count, few enough to keep a batch to a few megabytes.
constexpr int kBatchRows = 5000;

// A REAL as the server writes it; 0 for anything else.
double real_of(std::string_view text) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0.0;
}

// Asks the server to stop the statement the session runs.
void cancel(ServerSession& session) {
  if (PGcancel* request = PQgetCancel(session.conn())) {
    char reason[256];
    PQcancel(request, reason, sizeof reason);
    PQfreeCancel(request);
  }
}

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
  double real(int i) const override { return real_of(text(i)); }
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
    what_ = "the first row of " + std::string(sql.substr(0, 40));
    Result first;
    try {
      first = session_.next_result(what_);
    } catch (const DatabaseError&) {
      finish();
      throw;
    }
    what_ = "the next row of " + std::string(sql.substr(0, 40));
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
    cancel(session_);
    finish();
  }

  Step next() override {
    if (pending_) {
      pending_ = false;
      return Step::Row;
    }
    if (!streaming_) return ended_;
    Result r;
    try {
      r = session_.next_result(what_);
    } catch (const DatabaseError& e) {
      error_ = e.what();
      ended_ = Step::Error;
      finish();
      return ended_;
    }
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
    try {
      while (session_.next_result(what_)) {
      }
    } catch (const DatabaseError&) {
      // The session, closed, has nothing more to give.
    }
    session_.busy = false;
    streaming_ = false;
  }

  std::shared_ptr<SessionPool> pool_;
  ServerSession& session_;
  std::string what_;         // what a wait for the server waits for
  bool pending_ = false;     // the first row is read, not yet handed out
  bool streaming_ = true;
  Step ended_ = Step::End;
};

// Rows as the server sends them through COPY ... TO STDOUT in its text form,
// one line each: no result object is made for every row, as in single-row
// mode, and a row that fails still comes after the rows before it. Only a
// SELECT that the server takes alone as one statement is wrapped in the
// COPY, so that the wrapping cannot make anything else of its text, and only
// on a server that writes the columns' names in COPY's text form (15 on);
// other statements are left to single-row mode.
class CopyStreamRows final : public Rows {
 public:
  // The statement's first word, blanks before it disregarded, is SELECT.
  static bool is_select(std::string_view sql) {
    const std::size_t at = sql.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || sql.size() - at < 7) return false;
    for (std::size_t i = 0; i < 6; ++i)
      if (std::toupper(static_cast<unsigned char>(sql[at + i])) != "SELECT"[i]) return false;
    const auto after = static_cast<unsigned char>(sql[at + 6]);
    return !std::isalnum(after) && after != '_';
  }

  // Nothing when the statement is to be run in single-row mode; throws
  // DatabaseError when the server refuses the statement.
  static std::unique_ptr<Rows> open(const std::shared_ptr<SessionPool>& pool, std::string_view sql) {
    ServerSession& session = pool->session(/*stream=*/true);
    if (PQserverVersion(session.conn()) < 150000 || !is_select(sql)) return nullptr;
    const std::string text(sql);
    Result parsed = session.results(PQsendPrepare(session.conn(), "", text.c_str(), 0, nullptr), text);
    if (!succeeded(parsed.get())) throw DatabaseError(session.message(parsed.get()));
    // The newline ends a comment the statement may end with.
    const std::string copy = "COPY (" + text + "\n) TO STDOUT (FORMAT text, HEADER)";
    if (!PQsendQueryParams(session.conn(), copy.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
      throw DatabaseError(session.message(nullptr));
    session.busy = true;
    const std::string what = "the first row of " + text.substr(0, 40);
    Result first;
    try {
      first = session.next_result(what);
    } catch (const DatabaseError&) {
      session.busy = false;
      throw;
    }
    if (!first || PQresultStatus(first.get()) != PGRES_COPY_OUT) {
      // Refused before a row came, so nothing ran: in a transaction, which
      // the refusal has spoiled, it stays refused; else single-row mode
      // runs the statement itself.
      const std::string message = session.message(first.get());
      session.results(1, what);
      session.busy = false;
      if (PQtransactionStatus(session.conn()) == PQTRANS_INERROR) throw DatabaseError(message);
      return nullptr;
    }
    auto rows = std::unique_ptr<CopyStreamRows>(new CopyStreamRows(pool, session));
    rows->what_ = "the next row of " + text.substr(0, 40);
    if (rows->next() != Step::Row) {   // the header: the columns' names
      std::string message = rows->error_;
      throw DatabaseError(message.empty() ? "the server sent no column names" : message);
    }
    for (int i = 0; i < rows->columns(); ++i) rows->names_.emplace_back(rows->text(i));
    // A failure on the first row is the statement's, as in single-row mode.
    const Step step = rows->next();
    if (step == Step::Error) throw DatabaseError(rows->error_);
    rows->pending_ = step == Step::Row;
    return rows;
  }

  ~CopyStreamRows() override {
    release_line();
    if (!copying_) return;
    // Left unread: the server stops sending, and what it sent is dropped.
    cancel(session_);
    try {
      while (copy_line() > 0) release_line();
    } catch (const DatabaseError&) {
      // The session, closed, has nothing more to give.
    }
    finish();
  }

  Step next() override {
    if (pending_) {
      pending_ = false;
      return Step::Row;
    }
    if (!copying_) return ended_;
    release_line();
    int n;
    try {
      n = copy_line();
    } catch (const DatabaseError& e) {
      error_ = e.what();
      line_ = nullptr;
      finish();
      ended_ = Step::Error;
      return ended_;
    }
    if (n > 0) {
      split(std::string_view(line_, static_cast<std::size_t>(n)));
      return Step::Row;
    }
    line_ = nullptr;
    finish();
    return ended_;
  }
  int columns() const override { return static_cast<int>(fields_.size()); }
  std::string_view column_name(int i) const override { return names_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override { return fields_[static_cast<std::size_t>(i)].null; }
  std::string_view text(int i) const override {
    const Field& f = fields_[static_cast<std::size_t>(i)];
    return {f.data, f.size};
  }
  double real(int i) const override { return real_of(text(i)); }
  const std::string& error() const override { return error_; }

 private:
  struct Field {
    const char* data;
    std::size_t size;
    bool null;
  };

  CopyStreamRows(std::shared_ptr<SessionPool> pool, ServerSession& session)
      : pool_(std::move(pool)), session_(session) {}

  // The fields of one line (its newline at the end), tab-separated: \N is
  // NULL, and a backslash escapes the character after it (b, f, n, r, t and
  // v stand for their control characters). A field without a backslash is
  // read in place; the others are unescaped into one buffer for the row.
  void split(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    fields_.clear();
    unescaped_.clear();
    unescaped_.reserve(line.size());   // no reallocation while fields point into it
    std::size_t start = 0;
    for (;;) {
      std::size_t end = line.find('\t', start);
      if (end == std::string_view::npos) end = line.size();
      std::string_view f = line.substr(start, end - start);
      if (f == "\\N") {
        fields_.push_back({"", 0, true});
      } else if (f.find('\\') == std::string_view::npos) {
        fields_.push_back({f.data(), f.size(), false});
      } else {
        const std::size_t from = unescaped_.size();
        for (std::size_t k = 0; k < f.size(); ++k) {
          char c = f[k];
          if (c == '\\' && k + 1 < f.size()) {
            c = f[++k];
            switch (c) {
              case 'b': c = '\b'; break;
              case 'f': c = '\f'; break;
              case 'n': c = '\n'; break;
              case 'r': c = '\r'; break;
              case 't': c = '\t'; break;
              case 'v': c = '\v'; break;
              default: break;
            }
          }
          unescaped_ += c;
        }
        fields_.push_back({unescaped_.data() + from, unescaped_.size() - from, false});
      }
      if (end == line.size()) break;
      start = end + 1;
    }
  }

  void release_line() {
    if (line_) PQfreemem(line_);
    line_ = nullptr;
  }

  // The next line of the COPY into line_, as PQgetCopyData answers: its
  // length, -1 at the end, -2 for a failure; waits at most the read wait.
  int copy_line() {
    int n;
    while ((n = PQgetCopyData(session_.conn(), &line_, 1)) == 0) {
      if (PQstatus(session_.conn()) == CONNECTION_BAD || PQsocket(session_.conn()) < 0) return -2;
      session_.wait_for_input(what_);
    }
    return n;
  }

  // Reads the end of the COPY: how it ended, and what is left of its results.
  void finish() {
    copying_ = false;
    try {
      Result r = session_.next_result(what_);
      if (!succeeded(r.get())) {
        if (error_.empty()) error_ = session_.message(r.get());
        ended_ = Step::Error;
      }
      while (session_.next_result(what_)) {
      }
    } catch (const DatabaseError& e) {
      if (error_.empty()) error_ = e.what();
      ended_ = Step::Error;
    }
    session_.busy = false;
  }

  std::shared_ptr<SessionPool> pool_;
  ServerSession& session_;
  bool copying_ = true;
  bool pending_ = false;   // the first row is read, not yet handed out
  Step ended_ = Step::End;
  char* line_ = nullptr;
  std::vector<Field> fields_;
  std::string unescaped_;
  std::vector<std::string> names_;
  std::string error_;
  std::string what_;   // what a wait for the server waits for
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
    Result r;
    try {
      r = session_.exec(fmt::format("FETCH FORWARD {} FROM {}", kBatchRows, name_));
    } catch (const DatabaseError& e) {
      error_ = e.what();
      if (pool_->transaction() == &session_) pool_->failed_in_transaction(error_);
      return false;
    }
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
      try {
        session_.exec("CLOSE " + name_);
      } catch (const DatabaseError&) {
        // A session that does not answer is closed, and its cursor with it.
      }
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
  pool->session(/*stream=*/true).read_path(true);
  if (auto rows = CopyStreamRows::open(pool, sql)) return rows;
  return std::make_unique<ServerStreamRows>(std::move(pool), sql);
}

}  // namespace hostapp::pg
