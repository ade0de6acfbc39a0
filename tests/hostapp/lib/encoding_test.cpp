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

}  // namespace
