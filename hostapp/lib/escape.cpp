// Escaping texts for the terminal.
#include "hostapp/lib/escape.h"

#include <fmt/format.h>

#include <cstdint>

#include "platform/charset.h"

namespace hostapp {
namespace {

// Characters that show nothing themselves and change how the text around
// them shows: the bidirectional controls (U+202E turns "12345" into
// "54321"), zero-width marks and joiners, the byte-order mark, the line and
// paragraph separators.
bool invisible_format(char32_t c) {
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

std::string terminal_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const platform::Utf8Char ch = platform::decode_utf8(s.substr(i));
    const std::size_t n = ch.length;
    const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (n > 0 && invisible_format(ch.code)) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(ch.code));
      i += n;
    } else if (n == 0 || u < 0x20 || u == 0x7F || c1) {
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
