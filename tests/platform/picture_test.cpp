/*
 * Checks the conversions between numbers and fixed-width text. Tables pair an input with its exact
 * expected result, and a loop over each table traces the current row so that a failure names it.
 * Text written by format is also produced through format_to and compared, and deformat and
 * to_number take the opposite way from text to number. The last test covers the reduction of a
 * double to a value from 0 to 255. The tests share only constant tables, so their order does not
 * matter.
 */
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using platform::Picture;

namespace {

struct FormatCase {
  double value;
  Picture picture;
  const char* text;
};

// A value that does not fit is expected as # over the full width, never as a cut number. The sign
// takes one of the places, so N_8 holds 99999999 but only -9999999. The fit is judged after
// rounding: 99999999.4 fits, while 99999999.5 rounds to nine digits.
const FormatCase kFormatCases[] = {
    // rounding half away from zero, both signs
    {2.5, Picture::N011, "00000000003"},
    {-2.5, Picture::N011, "-0000000003"},
    {2.4999, Picture::N011, "00000000002"},
    {-80.4, Picture::N011, "-0000000080"},
    // a residue that rounds to 0 shows no sign
    {-0.0000001, Picture::N011, "00000000000"},
    {-0.4, Picture::N_8, "       0"},
    {-0.0, Picture::N04, "0000"},
    // limits of each width
    {99999999999.0, Picture::N011, "99999999999"},
    {100000000000.0, Picture::N011, "###########"},
    {-9999999999.0, Picture::N011, "-9999999999"},
    {-10000000000.0, Picture::N011, "###########"},
    {99999999.4, Picture::N_8, "99999999"},
    {99999999.5, Picture::N_8, "########"},
    {-9999999.0, Picture::N_8, "-9999999"},
    {-10000000.0, Picture::N_8, "########"},
    // right alignment with the sign next to the digits
    {-42, Picture::N_8, "     -42"},
    {0, Picture::N_8, "       0"},
    {12345, Picture::N_8, "   12345"},
    // dates and counters
    {7, Picture::N02, "07"},
    {12, Picture::N02, "12"},
    {2024, Picture::N04, "2024"},
    {899, Picture::n04, "0899"},
    {0, Picture::n04, "0000"},
    {100, Picture::N02, "##"},
    {-5, Picture::N02, "-5"},
    {-12, Picture::N04, "-012"},
    {-12, Picture::N02, "##"},
    {10000, Picture::N04, "####"},
    // values that are no number fit no width
    {std::numeric_limits<double>::quiet_NaN(), Picture::N011, "###########"},
    {std::numeric_limits<double>::infinity(), Picture::N_8, "########"},
    {-std::numeric_limits<double>::infinity(), Picture::N02, "##"},
};

TEST(Picture, FormatsEveryCaseAtItsWidth) {
  for (const auto& c : kFormatCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::format(c.value, c.picture), c.text);
    char out[16];
    // No expected text contains an x, so out[w] still being x shows that format_to wrote neither a
    // digit nor a terminating null behind the text.
    std::memset(out, 'x', sizeof out);
    platform::format_to(out, c.value, c.picture);
    const int w = platform::picture_width(c.picture);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(w)), c.text);
    EXPECT_EQ(out[w], 'x') << "wrote past the picture's width";
  }
}

// Blanks and a row of # both read as 0, so a text that overflowed cannot be told from a real zero
// afterwards.
TEST(Picture, ReadsItsOwnTextsBack) {
  EXPECT_EQ(platform::deformat("0899", Picture::n04), 899);
  EXPECT_EQ(platform::deformat("    ", Picture::n04), 0);
  EXPECT_EQ(platform::deformat("     -42", Picture::N_8), -42);
  EXPECT_EQ(platform::deformat("-0000000080", Picture::N011), -80);
  EXPECT_EQ(platform::deformat("###########", Picture::N011), 0);
  for (int n : {0, 1, 450, 900, 901}) {
    EXPECT_EQ(platform::deformat(platform::format(n, Picture::n04), Picture::n04), n);
  }
}

struct NumberCase {
  const char* text;
  double value;
};

// An expected 0 stands for a real zero as well as for refused text. Spaces around a number are
// accepted but a tab is not, and a decimal point needs digits on both sides.
const NumberCase kNumberCases[] = {
    {"12", 12},       {" 12.5 ", 12.5}, {"-3", -3},     {"+4", 4},
    {"0899", 899},    {"007.250", 7.25}, {"  ", 0},     {"", 0},
    {"1e3", 0},       {"12a", 0},       {"0x10", 0},    {"inf", 0},
    {"nan", 0},       {".5", 0},        {"5.", 0},      {"-", 0},
    {"+-1", 0},       {"1 2", 0},       {"1,5", 0},     {"\t7", 0},
    {"1.2.3", 0},     {"-0.0", 0},
};

TEST(Picture, ToNumberAcceptsOnlyPlainDecimals) {
  for (const auto& c : kNumberCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(platform::to_number(c.text), c.value);
  }
}

TEST(Picture, ToNumberOfVeryLongDigitRuns) {
  const std::string huge(400, '9');
  EXPECT_TRUE(std::isinf(platform::to_number(huge)));
  const std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(platform::to_number(tiny), 0);
}

// The fraction is cut toward zero and the rest taken modulo 256: -3.9 becomes -3, and 256 - 3 is
// 253.
TEST(Picture, LowByteOfTheWholeNumberPart) {
  const struct {
    double value;
    int byte;
  } cases[] = {
      {0, 0},     {1, 1},       {255, 255},     {256, 0},    {257, 1},
      {-1, 255},  {-256, 0},    {-257, 255},    {3.9, 3},    {-3.9, 253},
      {1e30, 0},  {4294967297.0, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(platform::low_byte(c.value), c.byte);
  }
}

}  // namespace
