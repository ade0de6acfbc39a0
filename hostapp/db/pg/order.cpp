#include "hostapp/db/pg/order.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostapp::pg {
namespace {

constexpr auto npos = std::string_view::npos;

bool word_start(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || u >= 0x80;
}
bool word_char(char c) { return word_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// Words that end an ORDER BY list at its own depth.
bool ends_order(std::string_view w) {
  static constexpr std::string_view kEnds[] = {"LIMIT", "OFFSET", "FETCH", "FOR",   "UNION",
                                               "INTERSECT", "EXCEPT", "ROWS", "RANGE", "GROUPS",
                                               "WINDOW", "RETURNING"};
  return std::find(std::begin(kEnds), std::end(kEnds), w) != std::end(kEnds);
}

// One ORDER BY list being read, and the item in hand.
struct Clause {
  int depth;
  std::size_t end = npos;   // just after the item's last token; npos: no token yet
  bool desc = false;
  bool nulls = false;       // the item names its NULL order
};

class Rewriter {
 public:
  explicit Rewriter(std::string_view sql) : sql_(sql) {}

  std::optional<std::string> run() {
    while (i_ < sql_.size()) {
      if (!step()) return std::nullopt;
    }
    close_down_to(0);
    if (depth_ != 0) return std::nullopt;
    std::string out;
    std::size_t from = 0;
    std::stable_sort(inserts_.begin(), inserts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, text] : inserts_) {
      out.append(sql_.substr(from, at - from));
      out += text;
      from = at;
    }
    out.append(sql_.substr(from));
    return out;
  }

 private:
  char at(std::size_t k) const { return k < sql_.size() ? sql_[k] : '\0'; }

  // A token ending at `end` belongs to the item in hand.
  void mark(std::size_t end) {
    if (!clauses_.empty()) clauses_.back().end = end;
  }
  // The item's NULL order goes right after its last token, and a blank
  // after it where a word follows at once ('"a"LIMIT 1'), so that the two
  // stay two words.
  void close_item(Clause& c) {
    if (c.end != npos && !c.nulls) {
      std::string text = c.desc ? " NULLS LAST" : " NULLS FIRST";
      if (word_char(at(c.end))) text += ' ';
      inserts_.emplace_back(c.end, std::move(text));
    }
    c.end = npos;
    c.desc = c.nulls = false;
  }
  void close_down_to(int depth) {
    while (!clauses_.empty() && clauses_.back().depth >= depth) {
      close_item(clauses_.back());
      clauses_.pop_back();
    }
  }
  Clause* here() { return !clauses_.empty() && clauses_.back().depth == depth_ ? &clauses_.back() : nullptr; }

  // Skips a quoted text opened at i_ by `quote`; a doubled quote stays
  // inside, and so does an escaped one when `backslashes`. False: unclosed.
  bool skip_quoted(char quote, bool backslashes) {
    for (std::size_t k = i_ + 1; k < sql_.size(); ++k) {
      if (backslashes && sql_[k] == '\\') {
        ++k;
      } else if (sql_[k] == quote) {
        if (at(k + 1) == quote) {
          ++k;
          continue;
        }
        i_ = k + 1;
        return true;
      }
    }
    return false;
  }

  // One token (or blank, or comment) at i_. False: a text it cannot follow.
  bool step() {
    const char c = sql_[i_];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i_;
      return true;
    }
    if (c == '-' && at(i_ + 1) == '-') {
      skip_line_comment();
      return true;
    }
    if (c == '/' && at(i_ + 1) == '*') return skip_block_comment();
    std::string previous = std::exchange(previous_, {});
    if (c == '\'' || c == '"') return quoted(c, false);
    if (c == '$' && dollar_tag_end() != npos) return dollar_quoted();
    if (c == '(' || c == ')' || c == ',' || c == ';') return punctuation(c);
    if (word_start(c)) {
      previous_ = std::move(previous);
      return read_word();
    }
    other(c, previous);
    return true;
  }

  void skip_line_comment() {
    std::size_t nl = sql_.find('\n', i_);
    i_ = nl == npos ? sql_.size() : nl + 1;
  }

  // A comment opened at i_; comments nest. False: unclosed.
  bool skip_block_comment() {
    int open = 0;
    std::size_t k = i_;
    while (k < sql_.size()) {
      if (sql_[k] == '/' && at(k + 1) == '*') {
        ++open;
        k += 2;
      } else if (sql_[k] == '*' && at(k + 1) == '/') {
        k += 2;
        if (--open == 0) break;
      } else {
        ++k;
      }
    }
    if (open != 0) return false;
    i_ = k;
    return true;
  }

  // A literal or a quoted name opened at i_: one token of the item.
  bool quoted(char quote, bool backslashes) {
    if (!skip_quoted(quote, backslashes)) return false;
    mark(i_);
    return true;
  }

  // Where the tag of a dollar quote opened at i_ ("$$", "$tag$") ends, at
  // its second "$"; npos when the "$" opens none (a parameter "$1", an
  // operator).
  std::size_t dollar_tag_end() const {
    if (std::isdigit(static_cast<unsigned char>(at(i_ + 1)))) return npos;
    std::size_t end = i_ + 1;
    while (end < sql_.size() && word_char(sql_[end]) && sql_[end] != '$') ++end;
    return at(end) == '$' ? end : npos;
  }

  // A dollar-quoted text: up to the same tag again. False: unclosed.
  bool dollar_quoted() {
    const std::size_t tag_end = dollar_tag_end();
    std::string_view tag = sql_.substr(i_, tag_end + 1 - i_);
    std::size_t close = sql_.find(tag, tag_end + 1);
    if (close == npos) return false;
    i_ = close + tag.size();
    mark(i_);
    return true;
  }

  // A parenthesis opens or closes a depth; a comma ends the item in hand;
  // a semicolon ends the statement. False: a parenthesis closed too often.
  bool punctuation(char c) {
    if (c == '(') {
      ++depth_;
      mark(++i_);
      return true;
    }
    if (c == ')') {
      close_down_to(depth_);
      if (--depth_ < 0) return false;
      mark(++i_);
      return true;
    }
    if (c == ';') close_down_to(depth_);
    else if (Clause* cl = here()) close_item(*cl);
    ++i_;
    return true;
  }

  // An operator, a number, a parameter: part of the item. "USING >" orders
  // from the largest, as DESC does.
  void other(char c, const std::string& previous) {
    if (c == '>' && previous == "USING")
      if (Clause* cl = here()) cl->desc = true;
    std::size_t end = i_ + 1;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '.')
      while (end < sql_.size() && (word_char(sql_[end]) || sql_[end] == '.')) ++end;
    i_ = end;
    mark(i_);
  }

  bool read_word() {
    std::size_t end = i_;
    while (end < sql_.size() && word_char(sql_[end])) ++end;
    std::string w(sql_.substr(i_, end - i_));
    for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (w == "E" && at(end) == '\'') {   // E'...': backslash escapes
      i_ = end;
      previous_.clear();
      return quoted('\'', true);
    }
    i_ = end;
    if (w == "BY" && previous_ == "ORDER") {
      // A list at this depth ends here (only a text the server refuses
      // has one), and "ORDER" is no item of it.
      if (here()) clauses_.pop_back();
      clauses_.push_back(Clause{depth_});
      previous_.clear();
      return true;
    }
    if (Clause* cl = here()) {
      // Where the item has no token yet, such a word is the item's name
      // (a column "rows").
      if (cl->end != npos && ends_order(w)) {
        close_item(*cl);
        clauses_.pop_back();
      } else {
        if (w == "NULLS") cl->nulls = true;
        if (w == "DESC") cl->desc = true;
        if (w == "ASC") cl->desc = false;
        mark(i_);
      }
    } else {
      mark(i_);
    }
    previous_ = std::move(w);
    return true;
  }

  std::string_view sql_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<Clause> clauses_;
  std::vector<std::pair<std::size_t, std::string>> inserts_;
  std::string previous_;   // the word just read, in upper case; "" after any other token
};

}  // namespace

std::string nulls_as_sqlite(std::string_view sql) {
  auto rewritten = Rewriter(sql).run();
  return rewritten ? std::move(*rewritten) : std::string(sql);
}

}  // namespace hostapp::pg
