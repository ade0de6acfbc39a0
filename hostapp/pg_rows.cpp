/*
 * Reads query rows out of libpq results, for a caller that steps with next() and then reads the
 * cells of the current row. A shared base holds one result and a row index; one reader is given
 * its whole result at once, the other swaps in a new batch from a session cursor whenever the
 * current one runs out. The index starts before the first row, so next() must return Step::Row
 * before a cell is read. Cell texts point into the current result and die when the next batch
 * replaces it.
 */
#include "hostapp/pg_rows.h"

#include <charconv>
#include <string>
#include <vector>

namespace hostapp::pg {
namespace {

// Rows fetched a batch at a time: enough to make each round trip to the
// server count, few enough to keep a batch to a few megabytes.
constexpr int kBatchRows = 10000;

// The current row of a result, read as the data library's Rows.
class ResultRowsBase : public Rows {
 public:
  int columns() const override { return static_cast<int>(names_.size()); }
  std::string_view column_name(int i) const override { return names_.at(i); }
  bool is_null(int i) const override { return PQgetisnull(current_.get(), row_, i) == 1; }
  std::string_view text(int i) const override {
    return {PQgetvalue(current_.get(), row_, i),
            static_cast<std::size_t>(PQgetlength(current_.get(), row_, i))};
  }
  // Parses without regard to the locale. A null arrives as an empty text, so it gives 0.0 and only
  // is_null() tells it from a real zero.
  double real(int i) const override {
    std::string_view t = text(i);
    double value = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() ? value : 0.0;
  }
  const std::string& error() const override { return error_; }

 protected:
  void take(Result batch) {
    current_ = std::move(batch);
    row_ = -1;
    // Names are copied once, from the first batch, because PQfname points into a result that a
    // later batch frees.
    if (names_.empty())
      for (int i = 0; i < PQnfields(current_.get()); ++i) names_.emplace_back(PQfname(current_.get(), i));
  }
  // Advances within the current result; false at its end.
  bool advance() {
    if (row_ + 1 >= PQntuples(current_.get())) return false;
    ++row_;
    return true;
  }

  Result current_;
  int row_ = -1;
  std::vector<std::string> names_;
  std::string error_;
};

class WholeResultRows final : public ResultRowsBase {
 public:
  explicit WholeResultRows(Result result) { take(std::move(result)); }
  Step next() override { return advance() ? Step::Row : Step::End; }
};

class CursorRows final : public ResultRowsBase {
 public:
  CursorRows(std::shared_ptr<Session> session, std::string_view sql)
      : session_(std::move(session)), cursor_(session_->open_cursor(sql)) {
    Result first = session_->fetch(cursor_, kBatchRows, &error_);
    if (!first) {
      // The destructor does not run when the constructor throws, so the cursor is closed here.
      session_->close_cursor(cursor_);
      throw DatabaseError(error_);
    }
    // A short batch is the last: 25000 rows come as 10000, 10000 and 5000, with no fourth fetch.
    // Exactly 20000 rows need a third, empty one.
    last_batch_ = PQntuples(first.get()) < kBatchRows;
    take(std::move(first));
  }
  ~CursorRows() override {
    if (state_ == State::Open) session_->close_cursor(cursor_);
  }

  Step next() override {
    if (state_ == State::Ended) return Step::End;
    if (state_ == State::Failed) return Step::Error;
    if (advance()) return Step::Row;
    if (!last_batch_) {
      Result batch = session_->fetch(cursor_, kBatchRows, &error_);
      if (!batch) return fail();
      last_batch_ = PQntuples(batch.get()) < kBatchRows;
      take(std::move(batch));
      if (advance()) return Step::Row;
    }
    // Set before closing, so that the destructor does not close the cursor again. Closing may
    // commit the session's own transaction, hence its failure is reported as an error.
    state_ = State::Ended;
    error_ = session_->close_cursor(cursor_);
    if (!error_.empty()) {
      state_ = State::Failed;
      return Step::Error;
    }
    return Step::End;
  }

 private:
  enum class State { Open, Ended, Failed };

  Step fail() {
    state_ = State::Failed;
    std::string closing = session_->close_cursor(cursor_);
    // The fetch's own error comes first; the closing error fills in only when there was none.
    if (error_.empty()) error_ = closing;
    return Step::Error;
  }

  std::shared_ptr<Session> session_;
  std::string cursor_;
  bool last_batch_ = false;
  State state_ = State::Open;
};

}  // namespace

std::unique_ptr<Rows> whole_result_rows(Result result) {
  return std::make_unique<WholeResultRows>(std::move(result));
}

std::unique_ptr<Rows> cursor_rows(std::shared_ptr<Session> session, std::string_view sql) {
  return std::make_unique<CursorRows>(std::move(session), sql);
}

}  // namespace hostapp::pg
