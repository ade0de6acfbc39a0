// Conversion by the platform's one table of Windows-1252. On the per-row path
// most texts are ASCII: runs of ASCII without NUL are copied eight bytes at a
// time, and the two-byte sequences of U+00A0 to U+00FF, whose Windows-1252
// byte is the code point itself, are decoded in place.
#include "hostapp/lib/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/charset.h"

namespace hostapp {
namespace {

// Words are read little-endian: their lowest byte is the first in memory.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte of `w` that is a NUL or has its high bit set.
constexpr std::uint64_t not_plain(std::uint64_t w) { return (w | ((w - kOnes) & ~w)) & kHighBits; }
constexpr bool plain_ascii(std::uint64_t w) { return not_plain(w) == 0; }

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Copies the `n` bytes of `in` to `out` when they are all ASCII without NUL,
// and answers whether they were; otherwise what it wrote to [out, out + n)
// is to be overwritten. Whole words, the last one overlapping the one before,
// so that a short text takes no loop of its own.
bool copy_plain(const char* in, std::size_t n, char* out) {
  if (n >= 8) {
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      const std::uint64_t w = load8(in + i);
      bad |= not_plain(w);
      std::memcpy(out + i, &w, 8);
    }
    const std::uint64_t last = load8(in + n - 8);
    std::memcpy(out + n - 8, &last, 8);
    return (bad | not_plain(last)) == 0;
  }
  std::uint64_t w;
  if (n >= 4) {
    const std::uint32_t head = load4(in), tail = load4(in + n - 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
    w = head | std::uint64_t{tail} << 32;
  } else if (n > 0) {
    const std::uint64_t a = static_cast<unsigned char>(in[0]), b = static_cast<unsigned char>(in[n / 2]),
                        c = static_cast<unsigned char>(in[n - 1]);
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
    // Every byte of the word is one of the three: none is a NUL of its own.
    w = (a | b << 8 | c << 16 | a << 24) * 0x0000000100000001u;
  } else {
    return true;
  }
  return plain_ascii(w);
}

// Converts UTF-8 into [out, out + room); answers the bytes written. A byte
// that starts no well-formed sequence becomes one "?", and so does a
// character that Windows-1252 does not have; a NUL becomes a blank.
std::size_t convert_to_cp1252(std::string_view utf8, char* out, std::size_t room) {
  const char* in = utf8.data();
  const std::size_t size = utf8.size();
  std::size_t i = 0, n = 0;
  while (i < size && n < room) {
    // Eight bytes at a time up to the first byte that is no plain ASCII (the
    // lowest byte the test marks is always one), which is stored over after.
    while (i + 8 <= size && n + 8 <= room) {
      const std::uint64_t w = load8(in + i);
      std::memcpy(out + n, &w, 8);
      const std::uint64_t marked = not_plain(w);
      const std::size_t plain = marked ? static_cast<std::size_t>(std::countr_zero(marked)) / 8 : 8;
      i += plain;
      n += plain;
      if (plain < 8) break;
    }
    if (i >= size || n >= room) break;
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      // A NUL would end the text in a row buffer: it stands as a blank.
      out[n++] = lead == 0 ? ' ' : static_cast<char>(lead);
      ++i;
      continue;
    }
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < size) {
      const auto next = static_cast<unsigned char>(in[i + 1]);
      const unsigned code = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
      if ((next & 0xC0u) == 0x80u && code >= 0xA0u) {
        out[n++] = static_cast<char>(code);
        i += 2;
        continue;
      }
    }
    const platform::Utf8Char c = platform::decode_utf8(utf8.substr(i));
    const int byte = c.length ? platform::unicode_to_cp1252(c.code) : -1;
    out[n++] = byte < 0 ? '?' : static_cast<char>(byte);
    i += c.length ? c.length : 1;
  }
  return n;
}

// True when `s` is ASCII without NUL: copied as it is.
bool plain_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (!plain_ascii(load8(s.data() + i))) return false;
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80 || s[i] == '\0') return false;
  return true;
}

}  // namespace

void to_cp1252(std::string_view utf8, char* buffer, std::size_t size) {
  const std::size_t room = size - 1;
  if (utf8.size() <= room && copy_plain(utf8.data(), utf8.size(), buffer)) {
    buffer[utf8.size()] = '\0';
    return;
  }
  buffer[convert_to_cp1252(utf8, buffer, room)] = '\0';
}

std::string to_cp1252(std::string_view utf8) {
  if (plain_ascii(utf8)) return std::string(utf8);
  std::string out(utf8.size(), '\0');   // never longer than its UTF-8 form
  out.resize(convert_to_cp1252(utf8, out.data(), out.size()));
  return out;
}

std::string to_utf8(std::string_view cp1252) {
  if (plain_ascii(cp1252)) return std::string(cp1252);
  std::string out;
  out.reserve(cp1252.size() * 3);   // at most three bytes a character
  for (char ch : cp1252) platform::append_utf8(out, platform::cp1252_to_unicode(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace hostapp
