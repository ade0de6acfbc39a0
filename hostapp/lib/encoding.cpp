// Conversion through glibc's iconv, one converter per thread and direction.
// Texts that are pure ASCII, the usual case on the per-row path, are copied
// without calling iconv.
#include "hostapp/lib/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hostapp {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("the character converter ") + from + " -> " + to +
                               " is missing from this system's C library");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t to_cp1252_converter() {
  thread_local Converter converter("WINDOWS-1252", "UTF-8");
  return converter.get();
}

iconv_t to_utf8_converter() {
  thread_local Converter converter("UTF-8", "WINDOWS-1252");
  return converter.get();
}

// The length of the leading part of `s` (at most `limit` bytes) that is
// copied as it is: ASCII without NUL.
std::size_t ascii_prefix(std::string_view s, std::size_t limit) {
  std::size_t n = s.size() < limit ? s.size() : limit;
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80 && s[i] != '\0') ++i;
  return i;
}

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 1 when
// the bytes there are no valid sequence.
std::size_t sequence_length(const char* p, std::size_t left) {
  auto lead = static_cast<unsigned char>(*p);
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (n > left) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// True for the UTF-8 form of U+0081, U+008D, U+008F, U+0090 or U+009D: the
// code points of the bytes Windows-1252 leaves undefined, which therefore
// have no Windows-1252 form.
bool is_undefined_byte(const char* p) {
  if (static_cast<unsigned char>(p[0]) != 0xC2) return false;
  auto b = static_cast<unsigned char>(p[1]);
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// One character that no fast path covers, of `length` bytes at `p`.
char convert_one(const char* p, std::size_t length) {
  if (length == 1) return '?';   // no UTF-8
  if (length == 2 && is_undefined_byte(p)) return '?';
  char byte = '?';
  char* in = const_cast<char*>(p);
  char* out = &byte;
  std::size_t in_left = length, out_left = 1;
  if (iconv(to_cp1252_converter(), &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1))
    return '?';   // no Windows-1252 form
  return byte;
}

// Converts UTF-8 into [out, out + room); answers the bytes written. ASCII and
// U+00A0 to U+00FF, which Windows-1252 holds as the same numbers (the accented
// letters of Spanish among them), are converted here; iconv does the rest.
std::size_t convert_to_cp1252(std::string_view utf8, char* out, std::size_t room) {
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  std::size_t n = 0;
  while (p < end && n < room) {
    auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      // A NUL would end the text in a row buffer: it stands as a blank.
      out[n++] = lead == 0 ? ' ' : *p;
      ++p;
      continue;
    }
    std::size_t length = sequence_length(p, static_cast<std::size_t>(end - p));
    unsigned code = length == 2 ? ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(p[1]) & 0x3Fu) : 0;
    out[n++] = code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : convert_one(p, length);
    p += length;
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
  std::string out(cp1252.size() * 3, '\0');   // at most three bytes a character
  iconv_t cd = to_utf8_converter();
  char* in = const_cast<char*>(cp1252.data());
  std::size_t in_left = cp1252.size();
  char* o = out.data();
  std::size_t room = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &o, &room) != static_cast<std::size_t>(-1) || errno != EILSEQ)
      break;
    // One of the undefined bytes: keep its code point.
    auto byte = static_cast<unsigned char>(*in++);
    --in_left;
    *o++ = static_cast<char>(0xC0 | (byte >> 6));
    *o++ = static_cast<char>(0x80 | (byte & 0x3F));
    room -= 2;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace hostapp
