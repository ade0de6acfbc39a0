/*
 * Writes the CPC row's date into ten characters of the caller's, without a NUL: day 15, month 12,
 * 2024 gives 15.12.2024.
 */
#include "export/period_date.h"

#include "host/vordal.h"
#include "platform/picture.h"

namespace plema {

void FormatPeriodDate(char* out) {
  const vordal::Date& d = vordal::CPC().FECHA;
  platform::format_to(out, d.day, platform::Picture::N02);
  out[2] = '.';
  platform::format_to(out + 3, d.month, platform::Picture::N02);
  out[5] = '.';
  platform::format_to(out + 6, d.year, platform::Picture::N04);
}

}  // namespace plema
