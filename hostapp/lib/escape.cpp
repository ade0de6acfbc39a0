// Escaping texts for the terminal.
#include "hostapp/lib/escape.h"

#include <fmt/format.h>

#include "platform/charset.h"

namespace hostapp {

std::string terminal_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const std::size_t n = platform::decode_utf8(s.substr(i)).length;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F; n == 2 is tested first, so s[i + 1] exists.
    const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (n == 0 || u < 0x20 || u == 0x7F || c1) {
      // An undecodable byte is escaped alone and decoding resumes right after it; U+009B takes
      // both its bytes, giving \xC2\x9B.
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
