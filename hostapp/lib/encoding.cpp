// Conversion by the platform's one table of Windows-1252. Texts that are pure
// ASCII without NUL, the usual case on the per-row path, are copied as they
// are.
#include "hostapp/lib/encoding.h"

#include <cstring>

#include "platform/charset.h"

namespace hostapp {
namespace {

// The length of the leading part of `s` (at most `limit` bytes) that is
// copied as it is: ASCII without NUL.
std::size_t ascii_prefix(std::string_view s, std::size_t limit) {
  std::size_t n = s.size() < limit ? s.size() : limit;
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80 && s[i] != '\0') ++i;
  return i;
}

// Converts UTF-8 into [out, out + room); answers the bytes written. A byte
// that starts no well-formed sequence becomes one "?", and so does a
// character that Windows-1252 does not have.
std::size_t convert_to_cp1252(std::string_view utf8, char* out, std::size_t room) {
  std::size_t i = 0, n = 0;
  while (i < utf8.size() && n < room) {
    const char ch = utf8[i];
    if (static_cast<unsigned char>(ch) < 0x80) {
      // A NUL would end the text in a row buffer: it stands as a blank.
      out[n++] = ch == '\0' ? ' ' : ch;
      ++i;
      continue;
    }
    const platform::Utf8Char c = platform::decode_utf8(utf8.substr(i));
    const int byte = c.length ? platform::unicode_to_cp1252(c.code) : -1;
    out[n++] = byte < 0 ? '?' : static_cast<char>(byte);
    i += c.length ? c.length : 1;
  }
  return n;
}

}  // namespace

void to_cp1252(std::string_view utf8, char* buffer, std::size_t size) {
  std::size_t room = size - 1;
  std::size_t ascii = ascii_prefix(utf8, room);
  if (ascii > 0) std::memcpy(buffer, utf8.data(), ascii);   // a NULL column has no data
  std::size_t n = ascii;
  if (ascii < utf8.size() && ascii < room)
    n += convert_to_cp1252(utf8.substr(ascii), buffer + ascii, room - ascii);
  buffer[n] = '\0';
}

std::string to_cp1252(std::string_view utf8) {
  if (ascii_prefix(utf8, utf8.size()) == utf8.size()) return std::string(utf8);
  std::string out(utf8.size(), '\0');   // never longer than its UTF-8 form
  out.resize(convert_to_cp1252(utf8, out.data(), out.size()));
  return out;
}

std::string to_utf8(std::string_view cp1252) {
  if (ascii_prefix(cp1252, cp1252.size()) == cp1252.size()) return std::string(cp1252);
  std::string out;
  out.reserve(cp1252.size() * 3);   // at most three bytes a character
  for (char ch : cp1252) platform::append_utf8(out, platform::cp1252_to_unicode(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace hostapp
