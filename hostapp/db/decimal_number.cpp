// Reading an amount stored as text.
#include <charconv>
#include <cmath>

#include "hostapp/db/connection.h"

namespace hostapp {
namespace {

// Returns the length of the run of digits at `i`; 0 when there is none or `i` is at the end.
std::size_t digits(std::string_view t, std::size_t i) {
  std::size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  return i - start;
}

}  // namespace

// The form is checked by hand first, because std::from_chars alone would also take "inf", "nan" or
// ".5". `i` is the first character not yet accepted: for "-1.5e3" it moves to 1, 2, 4 and 6, the
// full length.
std::optional<double> decimal_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t n = digits(text, i);
  // Empty and all-blank texts end here too, so text.front() below has a character to read.
  if (n == 0) return std::nullopt;
  i += n;
  if (i < text.size() && text[i] == '.') {
    n = digits(text, i + 1);
    if (n == 0) return std::nullopt;
    i += 1 + n;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    n = digits(text, j);
    if (n == 0) return std::nullopt;
    i = j + n;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes no "+"; what is left is a number it reads whole.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "1e999" has the right form but is out of range for a double, so it gives nothing.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace hostapp
