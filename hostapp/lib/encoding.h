#pragma once
// The data library's text conversion: the database holds UTF-8, the module's
// texts are single-byte Windows-1252.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostapp {

// Stores UTF-8 `utf8` as Windows-1252 into a NUL-terminated buffer of `size`
// bytes, cut to size - 1 bytes after the conversion. A character with no
// Windows-1252 form, or a byte that is no UTF-8, becomes "?"; so do U+0081,
// U+008D, U+008F, U+0090 and U+009D, whose bytes Windows-1252 leaves
// undefined. A NUL becomes a blank, so that it cannot cut the text short.
void to_cp1252(std::string_view utf8, char* buffer, std::size_t size);

// The same conversion, uncut.
std::string to_cp1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined
// keep their code points (U+0081, ...), which convert back as "?".
std::string to_utf8(std::string_view cp1252);

}  // namespace hostapp
