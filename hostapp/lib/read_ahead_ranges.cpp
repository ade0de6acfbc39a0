#include "hostapp/lib/read_ahead_ranges.h"

#include <strings.h>

#include <fmt/format.h>

#include <cctype>
#include <exception>
#include <set>
#include <utility>

namespace hostapp {
namespace {

// A range ends at the first document past this many rows; rows a block
// holds; blocks of a range read ahead of the run; ranges planned ahead of
// the run, for each reader.
constexpr std::uint64_t kRangeRows = 256;
constexpr std::size_t kBlockRows = 128;
constexpr std::size_t kBlocksAhead = 2;
constexpr std::size_t kPlannedAhead = 4;

struct Token {
  enum Kind { Word, Literal, Symbol } kind;
  std::string_view text;
  std::size_t at;   // its first byte in the statement
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The statement's tokens: words (names, keywords, numbers, MCN.NAME), text
// literals and comparison signs, commas and "*". Nothing when it holds
// anything else: a quoted name, a parenthesis, a comment, a parameter, a
// second statement.
std::optional<std::vector<Token>> tokens(std::string_view sql) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const std::size_t start = i;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (word_char(c)) {
      while (i < sql.size() && (word_char(sql[i]) || sql[i] == '.')) ++i;
      out.push_back({Token::Word, sql.substr(start, i - start), start});
    } else if (c == '\'') {
      for (++i;; ++i) {
        if (i >= sql.size()) return std::nullopt;
        if (sql[i] != '\'') continue;
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      out.push_back({Token::Literal, sql.substr(start, i - start), start});
    } else if (c == '=' || c == ',' || c == '*') {
      ++i;
      out.push_back({Token::Symbol, sql.substr(start, 1), start});
    } else if (c == '<' || c == '>') {
      ++i;
      if (i < sql.size() && (sql[i] == '=' || (c == '<' && sql[i] == '>'))) ++i;
      out.push_back({Token::Symbol, sql.substr(start, i - start), start});
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool is(const Token& t, std::string_view word) {
  return t.kind == Token::Word && t.text.size() == word.size() &&
         strncasecmp(t.text.data(), word.data(), word.size()) == 0;
}

// A column of MCN, as NAME or MCN.NAME, in upper case; "" for anything else.
std::string column_name(const Token& t) {
  if (t.kind != Token::Word) return "";
  std::string_view name = t.text;
  if (name.size() > 4 && strncasecmp(name.data(), "MCN.", 4) == 0) name.remove_prefix(4);
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return "";
  std::string upper;
  for (const char c : name) {
    if (!word_char(c)) return "";
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

bool is_value(const Token& t) {
  return t.kind == Token::Literal ||
         (t.kind == Token::Word && std::isdigit(static_cast<unsigned char>(t.text[0])));
}

// The number a column of the result holds (a count, a sum).
std::uint64_t count_of(const Rows& rows, int column) {
  const std::optional<double> n = rows.is_null(column) ? std::nullopt : rows.number(column);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

}  // namespace

std::optional<CuttableStatement> cuttable(std::string_view sql) {
  const std::optional<std::vector<Token>> t = tokens(sql);
  if (!t || t->size() < 7) return std::nullopt;
  const std::vector<Token>& k = *t;
  if (!is(k[0], "SELECT") || k[1].text != "*" || !is(k[2], "FROM") || column_name(k[3]) != "MCN" ||
      k[3].text.find('.') != std::string_view::npos)
    return std::nullopt;
  // The conditions: COLUMN op value, joined by AND.
  std::set<std::string> fixed;   // set equal to one value
  std::size_t i = 4;
  const bool has_where = is(k[i], "WHERE");
  for (i += has_where ? 1 : 0; has_where;) {
    if (i + 2 >= k.size() || column_name(k[i]).empty() || k[i + 1].kind != Token::Symbol ||
        k[i + 1].text == "," || k[i + 1].text == "*" || !is_value(k[i + 2]))
      return std::nullopt;
    if (k[i + 1].text == "=") fixed.insert(column_name(k[i]));
    i += 3;
    if (i < k.size() && is(k[i], "AND")) {
      ++i;
      continue;
    }
    break;
  }
  if (i + 2 >= k.size() || !is(k[i], "ORDER") || !is(k[i + 1], "BY")) return std::nullopt;
  const std::size_t order = i;
  // The order: plain columns, DOCUMENTO first after the fixed ones.
  bool documento = false;
  for (i = order + 2; i < k.size(); i += 2) {
    const std::string name = column_name(k[i]);
    if (name.empty() || is(k[i], "ASC") || is(k[i], "DESC")) return std::nullopt;
    if (!documento && name == "DOCUMENTO") documento = true;
    else if (!documento && !fixed.contains(name)) return std::nullopt;
    if (i + 1 < k.size() && k[i + 1].text != ",") return std::nullopt;
  }
  if (!documento || k.back().text == ",") return std::nullopt;
  const std::string before_order(sql.substr(0, k[order].at));
  const std::string rest(sql.substr(k[order].at));
  if (!has_where) return CuttableStatement{before_order + " WHERE 1 = 1 ", "1 = 1", rest};
  const std::size_t where = k[4].at + k[4].text.size();
  return CuttableStatement{before_order, std::string(sql.substr(where, k[order].at - where)), rest};
}

std::string without_rows(const CuttableStatement& s) { return s.head + " AND 1 = 0 " + s.order; }

bool has_rows(Connection& db, const CuttableStatement& s, std::uint64_t least) {
  auto rows = db.query(fmt::format("SELECT COUNT(*) FROM (SELECT 1 FROM MCN WHERE {} LIMIT {}) AS few", s.where, least));
  const std::uint64_t n = rows->next() == Rows::Step::Row ? count_of(*rows, 0) : 0;
  // Read to the end: a statement left unread would be cancelled.
  if (rows->next() == Rows::Step::Error) throw DatabaseError(rows->error());
  return n >= least;
}

ParallelRead::ParallelRead(std::vector<std::unique_ptr<Connection>> connections, CuttableStatement s,
                           Packer packer)
    : s_(std::move(s)),
      packer_(std::move(packer)),
      connections_(std::move(connections)),
      ranges_ahead_(connections_.size()),
      room_(connections_.size()) {
  threads_.emplace_back(&ParallelRead::plan, this, std::ref(*connections_[0]));
  for (std::size_t i = 1; i < connections_.size(); ++i)
    threads_.emplace_back(&ParallelRead::read, this, std::ref(*connections_[i]), i);
}

ParallelRead::~ParallelRead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    stopping_.store(true, std::memory_order_relaxed);
  }
  planner_.notify_all();
  takers_.notify_all();
  for (std::condition_variable& room : room_) room.notify_all();
  for (std::thread& t : threads_) t.join();
}

// A range begins at the first text DOCUMENTO past kRangeRows rows since the
// last began. A DOCUMENTO that is no text (an SQLite file may hold a number
// or a blob there) sorts apart from the texts: numbers before them, where
// the first range takes them, blobs after them, where no range begins any
// more. A failure ends the planning: the last range takes the rest, and
// meets the failure there if it is real.
void ParallelRead::plan(Connection& db) {
  std::string from;
  bool begun = false;   // `from` is the last range's first document
  try {
    auto rows = db.query(
        "SELECT DOCUMENTO, COUNT(*), SUM(CASE WHEN DOCUMENTO IS NULL OR CAST(DOCUMENTO AS TEXT) = DOCUMENTO "
        "THEN 0 ELSE 1 END) FROM MCN WHERE " + s_.where + " GROUP BY DOCUMENTO ORDER BY DOCUMENTO");
    std::uint64_t rows_since = 0;
    bool texts = false, cutting = true;
    while (!stopping_.load(std::memory_order_relaxed) && rows->next() == Rows::Step::Row) {
      const bool text = !rows->is_null(0) && count_of(*rows, 2) == 0;
      if (!text && !rows->is_null(0) && texts) cutting = false;
      texts = texts || text;
      if (cutting && text && rows_since >= kRangeRows) {
        const std::string to(rows->text(0));
        add_range(begun ? &from : nullptr, &to);
        from = to;
        begun = true;
        rows_since = 0;
      }
      rows_since += count_of(*rows, 1);
    }
  } catch (const std::exception&) {
  }
  add_range(begun ? &from : nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    all_planned_ = true;
  }
  takers_.notify_all();
  run_.notify_one();
}

// The range from the document `from` (nothing: the first, with the NULL
// documents) to the one before `to` (nothing: the last).
void ParallelRead::add_range(const std::string* from, const std::string* to) {
  const Connection& db = *connections_[0];
  std::string range;
  if (from) range = "DOCUMENTO >= " + db.text_literal(*from);
  if (to) {
    const std::string below = "DOCUMENTO < " + db.text_literal(*to);
    range = from ? range + " AND " + below : "(DOCUMENTO IS NULL OR " + below + ")";
  }
  std::string sql = range.empty() ? s_.head + s_.order : s_.head + " AND " + range + " " + s_.order;
  {
    std::unique_lock lock(mutex_);
    planner_.wait(lock, [this] { return stop_ || planned_ - first_ < kPlannedAhead * ranges_ahead_; });
    if (stop_) return;
    ranges_.push_back({std::move(sql), {}, 0});
    ++planned_;
  }
  takers_.notify_one();
}

// Takes the next range planned, while it is among the next few of the run.
void ParallelRead::read(Connection& db, std::size_t reader) {
  for (;;) {
    std::size_t index;
    std::string sql;
    {
      std::unique_lock lock(mutex_);
      takers_.wait(lock, [this] {
        return stop_ || (taken_ < planned_ && taken_ < first_ + ranges_ahead_) || (all_planned_ && taken_ == planned_);
      });
      if (stop_ || taken_ == planned_) {
        takers_.notify_all();   // the others end too
        return;
      }
      index = taken_++;
      range(index).reader = reader;
      sql = range(index).sql;
    }
    read_range(db, reader, index, sql);
  }
}

void ParallelRead::read_range(Connection& db, std::size_t reader, std::size_t index, const std::string& sql) {
  Block block;
  std::unique_ptr<Rows> rows;
  try {
    rows = db.query(sql);
  } catch (const std::exception& e) {
    block.last = ReadAhead::Read::Error;
    block.what = e.what();
    push(reader, index, block);
    return;
  }
  const ReadAhead::Pack pack = packer_(*rows);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    block.bytes.clear();
    block.ends.clear();
    block.last = ReadAhead::Read::Row;
    block.what.clear();
    try {
      while (block.ends.size() < kBlockRows && block.last == ReadAhead::Read::Row) {
        switch (rows->next()) {
          case Rows::Step::Row:
            if (std::optional<std::string> unreadable = pack(block.bytes)) {
              block.last = ReadAhead::Read::BadRow;
              block.what = std::move(*unreadable);
            }
            block.ends.push_back(block.bytes.size());
            break;
          case Rows::Step::End:
            block.last = ReadAhead::Read::End;
            break;
          case Rows::Step::Error:
            block.last = ReadAhead::Read::Error;
            block.what = rows->error();
            break;
        }
      }
    } catch (const std::exception& e) {
      block.last = ReadAhead::Read::Error;
      block.what = e.what();
    }
    const bool done = block.last == ReadAhead::Read::End || block.last == ReadAhead::Read::Error;
    if (!push(reader, index, block) || done) return;
  }
}

// Hands a block over once its range has room for it; false when stopped.
bool ParallelRead::push(std::size_t reader, std::size_t index, Block& block) {
  bool wanted;
  {
    std::unique_lock lock(mutex_);
    room_[reader].wait(lock, [&] { return stop_ || range(index).blocks.size() < kBlocksAhead; });
    if (stop_) return false;
    range(index).blocks.push_back(std::move(block));
    wanted = index == first_ && waiting_;
  }
  if (wanted) run_.notify_one();
  return true;
}

ReadAhead::Read ParallelRead::next(std::string_view& row, std::string& what) {
  for (;;) {
    if (at_ < current_.ends.size()) {
      const std::size_t begin = at_ ? current_.ends[at_ - 1] : 0;
      row = std::string_view(current_.bytes).substr(begin, current_.ends[at_] - begin);
      ++at_;
      if (at_ < current_.ends.size() || current_.last != ReadAhead::Read::BadRow) return ReadAhead::Read::Row;
      what = current_.what;
      return ReadAhead::Read::BadRow;
    }
    if (current_.last == ReadAhead::Read::Error) {
      what = current_.what;
      return ReadAhead::Read::Error;
    }
    if (ended_) return ReadAhead::Read::End;
    std::condition_variable* room = nullptr;   // of the reader of the range read now
    bool moved = false;                        // to the next range
    {
      std::unique_lock lock(mutex_);
      if (current_.last == ReadAhead::Read::End) {   // its range is read
        ranges_.pop_front();
        ++first_;
        moved = true;
      }
      if (current_.bytes.capacity()) spare_.push_back(std::move(current_));
      current_ = {};
      waiting_ = true;
      run_.wait(lock, [this] {
        return (first_ < planned_ && !ranges_.front().blocks.empty()) || (all_planned_ && first_ == planned_);
      });
      waiting_ = false;
      if (first_ == planned_) {
        ended_ = true;
        return ReadAhead::Read::End;
      }
      current_ = std::move(ranges_.front().blocks.front());
      ranges_.front().blocks.pop_front();
      room = &room_[ranges_.front().reader];
    }
    room->notify_one();
    if (moved) {   // room for another range to be read and planned
      takers_.notify_one();
      planner_.notify_one();
    }
    at_ = 0;
  }
}

}  // namespace hostapp
