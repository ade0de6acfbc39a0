#pragma once
// Fixed-width texts and NUL-terminated buffers.
//
// A fixed-width text is `width` bytes, blank-padded on the right, with no NUL.
// Assigning a longer value cuts it on the right; a shorter one is padded with
// blanks. Comparisons disregard trailing blanks, so a blank field equals "".
// A NUL-terminated buffer of `size` bytes holds at most size - 1 characters.
// Texts are single-byte (Windows-1252): one character is one byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

// The text without its trailing blanks.
constexpr std::string_view clip(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Text comparison with trailing blanks disregarded on both sides.
constexpr int compare(std::string_view a, std::string_view b) {
  a = clip(a);
  b = clip(b);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
constexpr bool equal(std::string_view a, std::string_view b) { return compare(a, b) == 0; }
constexpr bool is_blank(std::string_view s) { return clip(s).empty(); }

// Stores `value` into a fixed-width field: cut on the right or blank-padded.
inline void assign(char* field, std::size_t width, std::string_view value) {
  std::size_t n = value.size() < width ? value.size() : width;
  std::memcpy(field, value.data(), n);
  std::memset(field + n, ' ', width - n);
}

// The characters of a NUL-terminated buffer of `size` bytes, up to its NUL.
inline std::string_view cstr(const char* buffer, std::size_t size) {
  const void* nul = std::memchr(buffer, '\0', size);
  return {buffer, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : size};
}

// Stores `value` into a NUL-terminated buffer of `size` bytes, cut to size - 1.
inline void assign_cstr(char* buffer, std::size_t size, std::string_view value) {
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
}

// Stores the text of a NUL-terminated buffer of `size` bytes (its characters
// up to the NUL) into a fixed-width field, cut or blank-padded: what
// assign(field, width, cstr(buffer, size)) does, in one pass.
inline void assign_from_cstr(char* field, std::size_t width, const char* buffer, std::size_t size) {
  const std::size_t n = width < size ? width : size;
  std::size_t i = 0;
  for (; i < n && buffer[i] != '\0'; ++i) field[i] = buffer[i];
  std::memset(field + i, ' ', width - i);
}

// Writes every control byte (below 0x20, and 0x7F) of [p, p + n) as a
// blank, so that a record written as one line stays one line: a CR or LF in
// a name from the database or the command line can never split it. Eight
// bytes are tested at a time; only a word that holds such a byte is gone
// through byte by byte.
inline void blank_controls(char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
  const auto blank = [](char* b, std::size_t k) {
    for (std::size_t i = 0; i < k; ++i) {
      auto c = static_cast<unsigned char>(b[i]);
      if (c < 0x20 || c == 0x7F) b[i] = ' ';
    }
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t del = w ^ (kOnes * 0x7F);
    // A byte below 0x20 and a byte 0x7F (a zero byte of `del`) each set a high bit.
    if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHighBits) blank(p + i, 8);
  }
  blank(p + i, n - i);
}

// A fixed-width text field of N characters, blank from the start.
template <std::size_t N>
struct Text {
  char c[N];
  Text() { clear(); }
  explicit Text(std::string_view v) { set(v); }
  static constexpr std::size_t width = N;
  void clear() { std::memset(c, ' ', N); }
  void set(std::string_view v) { assign(c, N, v); }
  // The text of a NUL-terminated char array, up to its NUL.
  template <std::size_t S>
  void set_cstr(const char (&buffer)[S]) { assign_from_cstr(c, N, buffer, S); }
  Text& operator=(std::string_view v) { set(v); return *this; }
  std::string_view view() const { return {c, N}; }       // full width
  std::string_view clipped() const { return clip(view()); }
  bool blank() const { return is_blank(view()); }
  bool operator==(const Text& o) const { return std::memcmp(c, o.c, N) == 0; }
};

// `field` as a string_view of its full width, for fields that are char arrays.
template <std::size_t N>
std::string_view view(const char (&field)[N]) { return {field, N}; }
// The text of a NUL-terminated char array member, up to its NUL.
template <std::size_t N>
std::string_view cstr(const char (&buffer)[N]) { return cstr(buffer, N); }
template <std::size_t N>
void assign(char (&field)[N], std::string_view v) { assign(field, N, v); }
template <std::size_t N>
void assign_cstr(char (&buffer)[N], std::string_view v) { assign_cstr(buffer, N, v); }

}  // namespace platform
