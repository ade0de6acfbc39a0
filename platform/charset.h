#pragma once
// Characters of the two encodings the system meets: Windows-1252, the
// module's single-byte texts, and UTF-8, what the database and the desktop
// hold. One table of Windows-1252 and one reading of UTF-8, for the data
// library and the Qt backend alike.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The code point of a Windows-1252 byte. Bytes below 0x80 and from 0xA0 on
// are the code point of their own number; 0x80 to 0x9F follow the table, and
// the five that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// show as their own code points.
char32_t cp1252_to_unicode(unsigned char byte);

// False for the five bytes Windows-1252 leaves undefined.
bool is_cp1252_character(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when there is none; the code
// points of the five undefined bytes have none: they are no character.
int unicode_to_cp1252(char32_t code);

// The well-formed UTF-8 sequence at the start of `s`: its length, 1 to 4, and
// its code point. Length 0 when the bytes there are none: a stray or cut
// sequence, an overlong form, a surrogate, or past U+10FFFF.
struct Utf8Char {
  std::size_t length = 0;
  char32_t code = 0;
};
Utf8Char decode_utf8(std::string_view s);

// Appends the UTF-8 form of a code point (below U+10000 here: what
// Windows-1252 maps to).
void append_utf8(std::string& out, char32_t code);

}  // namespace platform
