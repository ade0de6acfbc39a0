// Escaping texts for JSON and for the terminal.
#include "hostapp/lib/escape.h"

#include <fmt/format.h>

namespace hostapp {
namespace {

// The length of a well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto c = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && c(k) >= lo && c(k) <= hi;
  };
  const unsigned a = c(i);
  if (a < 0x80) return 1;
  if (a >= 0xC2 && a <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (a >= 0xE0 && a <= 0xEF) {
    const unsigned lo = a == 0xE0 ? 0xA0 : 0x80, hi = a == 0xED ? 0x9F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
  }
  if (a >= 0xF0 && a <= 0xF4) {
    const unsigned lo = a == 0xF0 ? 0x90 : 0x80, hi = a == 0xF4 ? 0x8F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 (a file name may hold any) become U+FFFD.
}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char ch = s[i];
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
      ++i;
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\u{:04x}", u);
      ++i;
    } else if (const std::size_t n = utf8_length(s, i)) {
      const auto next = n == 2 ? static_cast<unsigned char>(s[i + 1]) : 0u;
      if (u == 0xC2 && next < 0xA0)
        out += fmt::format("\\u{:04x}", next);   // a C1 control, U+0080 to U+009F
      else
        out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

std::string terminal_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const std::size_t n = utf8_length(s, i);
    const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (n == 0 || u < 0x20 || u == 0x7F || c1) {
      const std::size_t k = c1 ? 2 : 1;
      for (std::size_t j = 0; j < k; ++j)
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + j]));
      i += k;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace hostapp
