// The Windows-1252 table and the reading of UTF-8.
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::decode_utf8;

// A code point as a number gtest can print.
std::uint32_t u(char32_t code) { return static_cast<std::uint32_t>(code); }

// Each row is checked in both directions. The rows take in ASCII, the range 0x80 to 0x9F, where
// byte and code point differ (0x80 is U+20AC), and 0xA0 upwards, where they are equal.
TEST(Charset, Windows1252HighBytesFollowTheTable) {
  struct Case {
    unsigned char byte;
    char32_t code;
  } cases[] = {{0x41, U'A'},   {0x80, 0x20AC}, {0x8A, 0x0160}, {0x96, 0x2013},
               {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xF1, 0x00F1}};
  for (const Case& c : cases) {
    EXPECT_EQ(u(platform::cp1252_to_unicode(c.byte)), u(c.code)) << int(c.byte);
    EXPECT_EQ(platform::unicode_to_cp1252(c.code), c.byte) << int(c.byte);
  }
}

TEST(Charset, TheFiveUndefinedBytesShowAsTheirNumberAndAreNoCharacter) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    // The round trip gives back the byte only where it is a character: 0x80 goes to U+20AC and
    // back to 0x80, but 0x81 goes to U+0081, which yields -1.
    const int back = platform::unicode_to_cp1252(platform::cp1252_to_unicode(byte));
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      ++undefined;
      EXPECT_EQ(u(platform::cp1252_to_unicode(byte)), static_cast<std::uint32_t>(b));
      EXPECT_FALSE(platform::is_cp1252_character(byte));
      EXPECT_EQ(back, -1) << b;
    } else {
      EXPECT_TRUE(platform::is_cp1252_character(byte)) << b;
      EXPECT_EQ(back, b);
    }
  }
  EXPECT_EQ(undefined, 5);
}

// U+0080 and U+009F are refused although bytes of those values exist, since these bytes stand for
// U+20AC and U+0178.
TEST(Charset, CodePointsWithoutAWindows1252FormHaveNoByte) {
  for (char32_t code : {char32_t{0x80}, char32_t{0x9F}, char32_t{0x100}, char32_t{0x3A9}, char32_t{0x1F600}})
    EXPECT_EQ(platform::unicode_to_cp1252(code), -1) << u(code);
}

TEST(Charset, OnlyWellFormedUtf8IsRead) {
  // A length of 0 marks a sequence that must be refused.
  struct Case {
    const char* bytes;
    std::size_t length;
    char32_t code;
  } cases[] = {
      {"a", 1, U'a'},
      {"\xC3\xB1", 2, 0xF1},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3", 0, 0},               // cut
      {"\xE2\x82", 0, 0},           // cut
      {"\xC3" "A", 0, 0},           // no continuation byte
      {"\xC0\x80", 0, 0},           // overlong
      {"\xE0\x80\x80", 0, 0},       // overlong
      {"\xF0\x80\x80\x80", 0, 0},   // overlong
      {"\xED\xA0\x80", 0, 0},       // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},   // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},   // no lead byte
      {"\x80", 0, 0},               // a continuation byte alone
  };
  for (const Case& c : cases) {
    const platform::Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.bytes;
    // For a refused sequence only the length counts; its code is not compared.
    if (c.length) {
      EXPECT_EQ(u(got.code), u(c.code)) << c.bytes;
    }
  }
}

TEST(Charset, Utf8IsWrittenInItsShortestForm) {
  for (char32_t code : {char32_t{0x24}, char32_t{0xF1}, char32_t{0x20AC}, char32_t{0x1F600}}) {
    std::string out;
    platform::append_utf8(out, code);
    const platform::Utf8Char back = decode_utf8(out);
    // The four codes take one to four bytes. The decoder refuses overlong forms, so a length equal
    // to the whole output shows that the shortest form was written.
    EXPECT_EQ(back.length, out.size()) << u(code);
    EXPECT_EQ(u(back.code), u(code));
  }
  // Fixed bytes catch an error that writer and reader share, which the round trip would miss:
  // 0x20AC splits into the bits 0010, 000010 and 101100, giving E2 82 AC.
  std::string euro;
  platform::append_utf8(euro, 0x20AC);
  EXPECT_EQ(euro, "\xE2\x82\xAC");
}

}  // namespace
