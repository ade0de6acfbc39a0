/*
 * Reads the first ten characters of a text as a calendar date, or gives nothing. The layout is
 * checked first, then the three numbers, then whether that day exists: 2023-02-29 passes the first
 * two checks and fails the last.
 */
#include "hostapp/lib/period_date.h"

#include <charconv>
#include <chrono>

namespace hostapp {
namespace {

int number(std::string_view digits) {
  int value = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits must fill the field: "1x" parses as 1 but stops early, so it gives -1.
  return ec == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

}  // namespace

std::optional<vordal::Date> parse_date(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::string_view time = text.substr(10);
  if (!time.empty() && !((time[0] == ' ' || time[0] == 'T') && time.size() > 1 && time[1] >= '0' &&
                         time[1] <= '9' && !time.ends_with(" BC")))
    return std::nullopt;
  int y = number(text.substr(0, 4)), m = number(text.substr(5, 2)), d = number(text.substr(8, 2));
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                   std::chrono::day(static_cast<unsigned>(d))};
  // The calendar has no year 0: the year before 1 is 1 BC.
  if (y < 1 || m < 0 || d < 0 || !date.ok()) return std::nullopt;
  return vordal::Date{y, m, d};
}

}  // namespace hostapp
