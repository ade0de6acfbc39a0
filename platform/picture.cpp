#include "platform/picture.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

struct Layout {
  int width;
  bool zero_filled;  // leading zeros, else leading blanks
};

constexpr Layout layout(Picture p) {
  switch (p) {
    case Picture::N02: return {2, true};
    case Picture::N04: return {4, true};
    case Picture::n04: return {4, true};
    case Picture::N011: return {11, true};
    case Picture::N_8: return {8, false};
  }
  return {0, true};
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6,
                                   1e7, 1e8, 1e9, 1e10, 1e11};

}  // namespace

int picture_width(Picture p) { return layout(p).width; }

// Every picture shows whole numbers. A negative value takes one position for
// its "-", so it has one digit less than a positive one: in the zero-filled
// pictures the "-" stands first ("-0000000080", "-5" in two positions), in
// the blank-filled one right before the digits ("     -42"). NaN and the
// infinities do not fit any width.
void format_to(char* out, double value, Picture p) {
  const Layout l = layout(p);
  const double rounded = std::round(value);  // half away from zero
  const bool negative = rounded < 0;
  const double magnitude = std::fabs(rounded);
  const int digits_room = negative ? l.width - 1 : l.width;
  if (!(magnitude < kPowersOfTen[digits_room])) {  // also NaN
    std::memset(out, '#', static_cast<std::size_t>(l.width));
    return;
  }
  auto n = static_cast<unsigned long long>(magnitude);
  int pos = l.width;
  do {
    out[--pos] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (l.zero_filled) {
    const int first = negative ? 1 : 0;
    while (pos > first) out[--pos] = '0';
    if (negative) out[0] = '-';
  } else {
    if (negative) out[--pos] = '-';
    while (pos > 0) out[--pos] = ' ';
  }
}

std::string format(double value, Picture p) {
  std::string s(static_cast<std::size_t>(picture_width(p)), ' ');
  format_to(s.data(), value, p);
  return s;
}

// Every picture's text is a plain number once its blanks are set aside, so
// reading one back is the plain conversion; a "#" overflow reads as 0.
double deformat(std::string_view text, Picture) { return to_number(text); }

double to_number(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  text = text.substr(b, e - b);

  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == 0) return 0;
  if (i < text.size()) {
    if (text[i] != '.') return 0;
    std::size_t j = i + 1;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j == i + 1 || j != text.size()) return 0;
  }
  // The text is now digits with an optional fraction: from_chars reads it
  // without regard to the locale.
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v,
                                   std::chars_format::fixed);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Too large when the whole-number part has a digit other than 0, else
    // too small to tell from 0.
    const bool large = text.substr(0, i).find_first_not_of('0') != std::string_view::npos;
    v = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -v : v;
}

unsigned char low_byte(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::trunc(value), 256.0);  // exact, in (-256, 256)
  if (r < 0) r += 256.0;
  return static_cast<unsigned char>(r);
}

}  // namespace platform
