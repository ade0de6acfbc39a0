// The NULL order written into a PostgreSQL statement: whatever the text,
// the rewriting only inserts " NULLS FIRST" or " NULLS LAST" (every other
// byte stays, in its order), never running into a word that follows it, and
// a text without ORDER BY comes back as it is; a second rewriting changes
// nothing (every item then names its order).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostapp/db/pg/order.h"

namespace {

constexpr std::string_view kInserts[] = {" NULLS FIRST", " NULLS LAST"};

bool word_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// True when `out` is `in` with copies of kInserts inserted, each followed
// by a blank of its own or by what is no part of a word.
bool only_inserted(std::string_view in, std::string_view out) {
  std::set<std::pair<std::size_t, std::size_t>> seen;
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, 0}};
  while (!todo.empty()) {
    auto [i, j] = todo.back();
    todo.pop_back();
    if (!seen.insert({i, j}).second) continue;
    if (i == in.size() && j == out.size()) return true;
    if (i < in.size() && j < out.size() && in[i] == out[j]) todo.push_back({i + 1, j + 1});
    for (std::string_view insert : kInserts) {
      if (out.substr(j, insert.size()) != insert) continue;
      const std::size_t after = j + insert.size();
      if (after < out.size() && out[after] == ' ' && i < in.size() && word_char(in[i]))
        todo.push_back({i, after + 1});   // the blank that keeps the next word apart
      else if (after == out.size() || !word_char(out[after]))
        todo.push_back({i, after});
    }
  }
  return false;
}

bool has_order(std::string_view sql) {
  std::string upper(sql);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find("ORDER") != std::string::npos;
}

[[noreturn]] void broken(const char* property, std::string_view in, std::string_view out) {
  std::fprintf(stderr, "property broken: %s\n  in:  %.*s\n  out: %.*s\n", property,
               static_cast<int>(in.size()), in.data(), static_cast<int>(out.size()), out.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = hostapp::pg::nulls_as_sqlite(in);
  if (!has_order(in) && out != in) broken("a text without ORDER BY changed", in, out);
  if (!only_inserted(in, out)) broken("more than NULLS FIRST or NULLS LAST inserted", in, out);
  if (hostapp::pg::nulls_as_sqlite(out) != out) broken("a second rewriting changed the text", in, out);
  return 0;
}
