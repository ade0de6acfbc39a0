#include "hostapp/pg_parameters.h"

#include <algorithm>
#include <cctype>

namespace hostapp::pg {
namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted text or name opened at `pos` by `quote`; a doubled quote
// stands for itself, and a backslash escapes in an E'...' text.
std::size_t quoted_end(std::string_view sql, std::size_t pos, bool backslashes) {
  char quote = sql[pos];
  for (std::size_t i = pos + 1; i < sql.size(); ++i) {
    if (backslashes && sql[i] == '\\') {
      ++i;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) ++i;
      else return i + 1;
    }
  }
  return sql.size();
}

// The end of a block comment opened at `pos`; block comments nest.
std::size_t block_comment_end(std::string_view sql, std::size_t pos) {
  int depth = 0;
  for (std::size_t i = pos; i + 1 < sql.size(); ++i) {
    if (sql[i] == '/' && sql[i + 1] == '*') {
      ++depth;
      ++i;
    } else if (sql[i] == '*' && sql[i + 1] == '/') {
      ++i;
      if (--depth == 0) return i + 1;
    }
  }
  return sql.size();
}

// The end of a $tag$...$tag$ text opened at `pos`, or npos when `pos` starts
// no such text (a $1 parameter, say).
std::size_t dollar_quoted_end(std::string_view sql, std::size_t pos) {
  std::size_t tag_end = pos + 1;
  while (tag_end < sql.size() && is_word(sql[tag_end]) && !is_digit(sql[pos + 1])) ++tag_end;
  if (tag_end >= sql.size() || sql[tag_end] != '$') return std::string_view::npos;
  std::string_view tag = sql.substr(pos, tag_end - pos + 1);
  std::size_t close = sql.find(tag, tag_end + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

}  // namespace

std::string numbered_parameters(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  unsigned long highest = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    std::size_t end = i + 1;
    if (c == '\'' || c == '"') {
      bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                     (i == 1 || !is_word(sql[i - 2]));
      end = quoted_end(sql, i, escapes);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = block_comment_end(sql, i);
    } else if (c == '$' && (i == 0 || !is_word(sql[i - 1]))) {
      std::size_t quoted = dollar_quoted_end(sql, i);
      if (quoted != std::string_view::npos) end = quoted;
    } else if (c == '?') {
      std::size_t digits = i + 1;
      while (digits < sql.size() && is_digit(sql[digits])) ++digits;
      unsigned long number = digits > i + 1 ? std::stoul(std::string(sql.substr(i + 1, digits - i - 1)))
                                            : highest + 1;
      highest = std::max(highest, number);
      out += '$';
      out += std::to_string(number);
      i = digits;
      continue;
    } else if (is_word(c)) {
      while (end < sql.size() && is_word(sql[end])) ++end;   // a name with $ or digits
    }
    out += sql.substr(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace hostapp::pg
