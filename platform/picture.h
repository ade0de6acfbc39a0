#pragma once
// Pictures: how numbers become fixed-width texts and back.
//
//   N02, N04, n04  two or four digits, leading zeros ("0899" reads back as 899)
//   N011           eleven positions, leading zeros; a negative value is "-" and
//                  ten digits of its magnitude ("-0000000080")
//   N_8            eight positions right-aligned with leading blanks, "-" right
//                  before the digits of a negative value ("     -42")
// Fractions are rounded half away from zero; a value that rounds to 0 shows as
// zero with no sign. A value that does not fit fills its width with "#"; so
// do NaN and the infinities. N02, N04 and n04 show a negative value as N011
// does: "-" first, then one digit less ("-5", "-012").
#include <string>
#include <string_view>

namespace platform {

enum class Picture { N02, N04, n04, N011, N_8 };

// The width in characters of a picture's text.
int picture_width(Picture p);

// The number as the picture shows it: exactly picture_width(p) characters.
std::string format(double value, Picture p);
// Writes the same text into `out` (picture_width(p) bytes, no NUL).
void format_to(char* out, double value, Picture p);

// Reads a text written with a picture back into a number ("0899" -> 899,
// "    " -> 0). Blanks around the digits are ignored; other text reads as 0.
double deformat(std::string_view text, Picture p);

// The plain numeric conversion of a text: blanks around it ignored; an
// optional sign, one or more digits and an optional fraction (a point and one
// or more digits) make a number; any other text, the empty one included, is 0
// ("1e3", "12a", "0x10" and "inf" are 0).
double to_number(std::string_view text);

// The low 8 bits of the whole-number part (cut toward zero) of a number:
// 256 gives 0, -1 gives 255. Defined for every double (NaN gives 0).
unsigned char low_byte(double value);

}  // namespace platform
