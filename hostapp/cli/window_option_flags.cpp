// The window's parameters as command-line options.
#include "hostapp/cli/window_option_flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace hostapp::cli {
namespace {

constexpr std::size_t kMaxFileName = 254;   // GLO.INPUT holds 255 bytes, NUL included

// An empty text is refused, as std::all_of alone would accept it. The parameter is unsigned char
// because std::isdigit is undefined for the negative values a byte of an accented letter can have.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string check_year(const std::string& s) {
  return s.size() == 4 && all_digits(s) ? "" : "the year must be four digits, e.g. 2026";
}

// Takes the text by reference because it rewrites it: "3" becomes "03", while "12" stays. Length
// and digits are tested before std::stoi, which would throw on letters or on a number too large;
// "0" and "00" reach it and are refused as below 1.
std::string check_month(std::string& s) {
  if (s.size() > 2 || !all_digits(s) || std::stoi(s) < 1 || std::stoi(s) > 12)
    return "the month must be a number from 1 to 12, e.g. 03";
  if (s.size() == 1) s.insert(0, "0");
  return "";
}

// YYYY-MM, or YYYY-M: the month written with two digits.
std::string check_period(std::string& s) {
  // Splits at the first dash: "2026-3" gives "2026" and "3", and ends as "2026-03". In "2026-3-1"
  // the month part is "3-1", which is too long and refused.
  const std::size_t dash = s.find('-');
  std::string year = s.substr(0, dash), month = dash == std::string::npos ? "" : s.substr(dash + 1);
  // check_month pads the local copy, so the caller's text changes only once both parts are
  // accepted.
  if (dash == std::string::npos || !check_year(year).empty() || !check_month(month).empty())
    return "a period is YYYY-MM, a year of four digits and a month from 1 to 12, e.g. 2026-12";
  s = year + "-" + month;
  return "";
}

std::string check_out(const std::string& s) {
  if (s.empty()) return "the output file name is empty";
  // Counts bytes, not letters: in UTF-8 an accented letter takes two.
  if (s.size() > kMaxFileName)
    return "the output file name has " + std::to_string(s.size()) + " bytes; at most " +
           std::to_string(kMaxFileName) + " fit";
  return "";
}

std::string check_type(std::string& s) {
  // Upper-cases before comparing, so "l" is accepted and handed on as "L".
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "N" || s == "L" || s == "P" ? "" : "the type must be N, L or P";
}

std::string check_setting(const std::string& s) {
  std::size_t eq = s.find('=');
  // The name before the first "=" must not be empty: "=01" is refused, while "CIAUSR=" passes with
  // an empty value.
  return eq != std::string::npos && eq > 0 ? "" : "a setting is NAME=VALUE, e.g. --set CIAUSR=01";
}

}  // namespace

CLI::Validator year_check() { return CLI::Validator(check_year, ""); }
CLI::Validator month_check() { return CLI::Validator(check_month, ""); }
CLI::Validator period_check() { return CLI::Validator(check_period, ""); }
CLI::Validator type_check() { return CLI::Validator(check_type, ""); }
CLI::Validator setting_check() { return CLI::Validator(check_setting, ""); }

// CLI11 keeps references to the fields of `o` and fills them during the parse, so `o` must outlive
// it. A field whose option is not given keeps its default.
void add_window_options(CLI::App& sub, WindowOptions& o, bool required) {
  auto* year = sub.add_option("--year", o.year, "accounting year, four digits")
                   ->check(year_check())
                   ->option_text("YYYY");
  // transform() stores the text as the validator rewrote it; with check() the padded month would
  // be lost.
  auto* month = sub.add_option("--month", o.month, "accounting month, 1 to 12")
                    ->transform(month_check())
                    ->option_text("MM");
  auto* out = sub.add_option("--out", o.out, "the interface file to write (up to 254 characters)")
                  ->check(CLI::Validator(check_out, ""))
                  ->option_text("FILE");
  if (required) {
    // The type text names the value; it then has to say REQUIRED itself.
    for (CLI::Option* opt : {year, month, out})
      opt->required()->option_text(opt->get_option_text() + " REQUIRED");
  }
  sub.add_option("--voucher", o.voucher,
                 fmt::format("voucher code, at most {} characters (default {})", run::kVoucherWidth,
                             plema::kDefaultVoucher))
      ->check(CLI::Validator(run::voucher_too_long, ""))
      ->option_text("CODE");
  sub.add_option("--type", o.type,
                 fmt::format("transfer type: N Nomina, L Liquidacion, P Provision (default {})",
                             plema::kDefaultTransferType))
      ->transform(type_check())
      ->option_text("N|L|P");
  auto* erase = sub.add_flag("--erase", o.erase, "empty the file first");
  // Bound to no variable: leaving `o.erase` false already means appending. The flag only makes a
  // line that also gives --erase a parse error.
  sub.add_flag("--append")
      ->description("add the lines after those already in the file (the default)")
      ->excludes(erase);
  sub.add_option("--company", o.company,
                 "company of the accounting periods (default: the setting CIAUSR)")
      ->option_text("CIA");
  sub.add_option("--site", o.site, "company code of the header lines (default: the setting IDSEDE)")
      ->option_text("CODE");
  sub.add_option("--trace-file", o.trace_file,
                 "append the trace lines to this file (they are written when the setting "
                 "\"Visualizar DLL PLEMA\" is not 0; while it is 0 or missing, a warning and no file)")
      ->option_text("FILE");
  sub.add_option("--set", o.sets, "a host setting for this run, repeatable")
      ->check(setting_check())
      ->option_text("NAME=VALUE");
}

}  // namespace hostapp::cli
