#pragma once
// The JSON documents of the commands' --json output, written by one library
// (nlohmann's). Every text a journal, a file or a database holds goes in as
// a value and comes out escaped, whatever its bytes are.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hostapp {

// Objects keep their members in the order they were set.
using Json = nlohmann::ordered_json;

// The text of `value` as printed: ASCII only (every character past ASCII as
// \uXXXX, so no control character of a stored text reaches a terminal),
// and each byte that is not part of a UTF-8 character as U+FFFD (a file name
// may hold any byte; the mark says the byte could not be shown). Never
// throws. `indent` < 0: on one line.
inline std::string json_dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', true, Json::error_handler_t::replace);
}

// A whole amount of pesos: a number where it fits 64 bits, else its exact
// decimal text, so that no reader rounds it.
template <typename Integer>
Json json_amount(Integer pesos) {
  if (pesos >= std::numeric_limits<std::int64_t>::min() && pesos <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(pesos);
  std::string digits;
  const bool negative = pesos < 0;
  do {
    const auto digit = static_cast<int>(pesos % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    pesos /= 10;
  } while (pesos != 0);
  return (negative ? "-" : "") + digits;
}

// An amount the journal holds as a decimal text: a number where the text is
// a whole number that fits 64 bits (none: 0), else the text itself as a
// string, never spliced into the document.
inline Json json_amount_text(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (error == std::errc() && stop == end) return n;
  return std::string(text);
}

}  // namespace hostapp
