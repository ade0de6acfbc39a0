// Texts between UTF-8 and Windows-1252.
#include "hostapp/lib/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, EveryWindows1252ByteSurvivesTheWayThereAndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = hostapp::to_utf8(all);
  EXPECT_EQ(hostapp::to_cp1252(utf8), all);
  EXPECT_EQ(hostapp::to_utf8("\x80\xF1"), "€ñ");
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
