// The data library's text conversion, for any bytes:
// - Windows-1252 to UTF-8 gives valid UTF-8 that converts back to the same
//   bytes, except the five bytes Windows-1252 leaves undefined, which come
//   back as "?", and NUL, which comes back as a blank;
// - UTF-8 to Windows-1252 into a buffer of any size writes inside the buffer,
//   ends with a NUL, and holds the uncut conversion cut to size - 1 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostapp/lib/encoding.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto room = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string utf8 = hostapp::to_utf8(text);
  check(valid_utf8(utf8), "Windows-1252 to UTF-8 gave invalid UTF-8");
  std::string expected = text;
  for (char& c : expected) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) c = '?';
    if (b == 0) c = ' ';
  }
  check(hostapp::to_cp1252(utf8) == expected,
        "Windows-1252 does not survive the way to UTF-8 and back");

  const std::string whole = hostapp::to_cp1252(text);
  check(whole.size() <= text.size(), "the conversion grew the text");
  check(hostapp::to_cp1252(hostapp::to_utf8(whole)) == whole,
        "a converted text changes on its way to UTF-8 and back");
  constexpr std::size_t kGuard = 16;
  std::vector<char> buffer(kGuard + room + kGuard, '\x7f');
  hostapp::to_cp1252(text, buffer.data() + kGuard, room);
  for (std::size_t i = 0; i < kGuard; ++i) check(buffer[i] == '\x7f', "wrote before the buffer");
  for (std::size_t i = kGuard + room; i < buffer.size(); ++i)
    check(buffer[i] == '\x7f', "wrote past the buffer");
  const std::size_t kept = whole.size() < room - 1 ? whole.size() : room - 1;
  check(
      std::memcmp(buffer.data() + kGuard, whole.data(), kept) == 0 && buffer[kGuard + kept] == '\0',
      "the buffer does not hold the conversion cut to its size");
  return 0;
}
