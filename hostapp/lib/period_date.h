#pragma once
// The date of an accounting period (CPC's FECHA) as the database gives it.
#include <optional>
#include <string_view>

#include "host/vordal.h"

namespace hostapp {

// A date written YYYY-MM-DD, a time after it disregarded; nothing when the
// text is no valid date: another form, a day the month lacks, a year of
// more or fewer than four digits, a date before the common era ("BC"),
// "infinity", the year 0 (the calendar has none). A period without a valid
// date is no period.
std::optional<vordal::Date> parse_date(std::string_view text);

}  // namespace hostapp
