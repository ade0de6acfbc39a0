// Texts between UTF-8 and Windows-1252.
#include "hostapp/lib/encoding.h"

#include <gtest/gtest.h>

namespace {

bool undefined_in_cp1252(int b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

TEST(Encoding, EveryDefinedWindows1252ByteSurvivesTheWayThereAndBack) {
  std::string all, back;
  for (int b = 1; b < 256; ++b) {
    all += static_cast<char>(b);
    back += undefined_in_cp1252(b) ? '?' : static_cast<char>(b);
  }
  std::string utf8 = hostapp::to_utf8(all);
  EXPECT_EQ(hostapp::to_cp1252(utf8), back);
  EXPECT_EQ(hostapp::to_utf8("\x80\xF1"), "€ñ");
}

// The five code points whose bytes Windows-1252 leaves undefined have no
// Windows-1252 form: a byte 0x81 in a line is no Windows-1252 character.
TEST(Encoding, CodePointsOfTheUndefinedBytesBecomeQuestionMarks) {
  for (const char* utf8 : {"\xC2\x81", "\xC2\x8D", "\xC2\x8F", "\xC2\x90", "\xC2\x9D"}) {
    SCOPED_TRACE(testing::PrintToString(utf8));
    char buffer[8];
    hostapp::to_cp1252(std::string("a") + utf8 + "b", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a?b");
    EXPECT_EQ(hostapp::to_cp1252(std::string(utf8) + "\xC3\xB1"), "?\xF1");
  }
}

// A NUL inside a database text would end it in the row buffer.
TEST(Encoding, NulInsideATextBecomesABlank) {
  char buffer[8];
  hostapp::to_cp1252(std::string_view("ab\0cd", 5), buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "ab cd");
  EXPECT_EQ(hostapp::to_cp1252(std::string_view("\xC3\xB1\0x", 4)), "\xF1 x");
}

TEST(Encoding, BytesThatAreNoUtf8BecomeQuestionMarks) {
  char buffer[8];
  hostapp::to_cp1252("a\xFF" "b\xC3", buffer, sizeof buffer);   // a stray byte, a cut sequence
  EXPECT_STREQ(buffer, "a?b?");
  hostapp::to_cp1252("\xE2\x82", buffer, 2);
  EXPECT_STREQ(buffer, "?");
  // An overlong form and a surrogate are no UTF-8: each of their bytes is one "?".
  EXPECT_EQ(hostapp::to_cp1252("\xE0\x80\x80" "a" "\xED\xA0\x80"), "???a???");
}

// Texts of every length up to a few words, with an accent, a NUL or a
// character that has no Windows-1252 form at every place, into buffers cut
// at every place: each character is one byte of the result, and the result
// is cut to the buffer's size - 1.
TEST(Encoding, EveryLengthPlaceAndCutConvertsCharacterByCharacter) {
  struct Odd {
    std::string_view utf8;
    char cp1252;
  };
  const Odd odds[] = {{"\xC3\xB3", '\xF3'},      // o acute, two bytes
                      {"\xC2\xA0", '\xA0'},      // no-break space, the first of Latin-1's upper half
                      {"\xC2\x81", '?'},          // an undefined byte's code point
                      {"\xE2\x82\xAC", '\x80'},  // euro sign, three bytes
                      {"\xF0\x9F\x98\x80", '?'},  // no Windows-1252 form
                      {"\xFF", '?'},              // no UTF-8
                      {std::string_view("\0", 1), ' '}};
  for (std::size_t length = 0; length <= 19; ++length)
    for (const Odd& odd : odds)
      for (std::size_t at = 0; at <= length; ++at) {
        // `length` characters: 'a', 'b', ... with the odd one at `at` (none when at == length).
        std::string utf8, expected;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) {
            utf8 += odd.utf8;
            expected += odd.cp1252;
          } else {
            utf8 += static_cast<char>('a' + i);
            expected += static_cast<char>('a' + i);
          }
        }
        SCOPED_TRACE(testing::PrintToString(utf8));
        EXPECT_EQ(hostapp::to_cp1252(utf8), expected);
        for (std::size_t size = 1; size <= length + 2; ++size) {
          std::string buffer(size + 8, '#');
          hostapp::to_cp1252(utf8, buffer.data(), size);
          const std::string cut = expected.substr(0, size - 1);
          EXPECT_EQ(buffer.substr(0, cut.size() + 1), cut + '\0') << "size " << size;
          EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << "wrote past a buffer of " << size;
        }
      }
}

}  // namespace
