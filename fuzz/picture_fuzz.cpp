// Pictures and the plain numeric conversion, for any double and any text:
// format_to writes exactly its width and nothing beside it, the text has the
// picture's form, a value that fits reads back as itself rounded, and one
// that does not fit is all "#". to_number agrees with the C library's strtod
// on every text of the accepted form and gives 0 for every other.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "platform/picture.h"

using platform::Picture;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

double any_value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {  // any bit pattern: NaN, infinities, subnormals, huge values
      double v;
      auto bits = in.ConsumeIntegral<std::uint64_t>();
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1:  // around the widths' limits, with a fraction (halves included)
      return static_cast<double>(
                 in.ConsumeIntegralInRange<long long>(-200000000000LL, 200000000000LL)) +
             in.ConsumeIntegralInRange(-4, 4) * 0.25;
    default:  // small amounts in cents
      return static_cast<double>(in.ConsumeIntegralInRange<long long>(-100000000, 100000000)) / 100.0;
  }
}

void check_picture(double value, Picture p) {
  constexpr int kGuard = 16;
  char buffer[kGuard + 11 + kGuard];
  std::memset(buffer, 0x7f, sizeof buffer);
  const int width = platform::picture_width(p);
  platform::format_to(buffer + kGuard, value, p);
  for (int i = 0; i < kGuard; ++i) check(buffer[i] == 0x7f, "format_to wrote before its field");
  for (int i = kGuard + width; i < static_cast<int>(sizeof buffer); ++i)
    check(buffer[i] == 0x7f, "format_to wrote past its width");
  const std::string text(buffer + kGuard, static_cast<std::size_t>(width));
  check(platform::format(value, p) == text, "format and format_to differ");

  const bool blank_filled = p == Picture::N_8;
  static const std::regex zero_filled_form("-?[0-9]+|#+");
  static const std::regex blank_filled_form(" *-?[0-9]+|#+");
  check(std::regex_match(text, blank_filled ? blank_filled_form : zero_filled_form),
        "the text has not the picture's form");

  const double rounded = std::round(value);
  const int room = rounded < 0 ? width - 1 : width;
  const bool fits = std::fabs(rounded) < std::pow(10.0, room);
  if (fits) {
    check(platform::deformat(text, p) == rounded, "a value that fits does not read back");
    check(rounded != 0 || text.find('-') == std::string::npos, "zero shown with a sign");
  } else {
    check(text == std::string(static_cast<std::size_t>(width), '#'), "an overflow is not all #");
  }
}

void check_to_number(const std::string& text) {
  const double v = platform::to_number(text);
  static const std::regex accepted(" *[+-]?[0-9]+(\\.[0-9]+)? *");
  if (!std::regex_match(text, accepted)) {
    check(v == 0, "a text outside the accepted form is not 0");
    return;
  }
  errno = 0;
  const double expected = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && !std::isinf(expected))
    check(std::fabs(v) <= std::fabs(expected) * 2 + 1e-300, "an underflow is not near 0");
  else
    check(v == expected, "to_number differs from strtod");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const double value = any_value(in);
  for (Picture p : {Picture::N02, Picture::N04, Picture::n04, Picture::N011, Picture::N_8})
    check_picture(value, p);
  if (std::isfinite(value) && std::fabs(value) < 9e18)
    check(platform::low_byte(value) ==
              static_cast<unsigned char>(static_cast<long long>(std::trunc(value))),
          "low_byte is not the low 8 bits of the whole part");
  check_to_number(in.ConsumeRemainingBytesAsString());
  return 0;
}
