#pragma once
// The parameters a person enters in the parameter window, given on the
// command line or a batch: what a run hands the window (export, gui, batch).
#include <optional>
#include <string>
#include <vector>

#include "platform/scripted_backend.h"
#include "procedure/module_interface.h"

namespace hostapp::run {

struct WindowOptions {
  std::string year;            // four digits
  std::string month;           // two digits after parsing ("3" -> "03")
  std::string voucher = plema::kDefaultVoucher;
  std::string type = plema::kDefaultTransferType;   // N, L or P
  std::string out;             // the output file, at most 254 characters
  bool erase = false;
  std::optional<std::string> company;
  std::optional<std::string> site;
  std::string trace_file;
  std::vector<std::string> sets;   // NAME=VALUE
};

// Applies what the host takes before the window opens: the settings of
// --set (a name that no part of the program reads gets a warning, and the
// run goes on), the company and the site (from the VSV settings "CIAUSR" and
// "IDSEDE" when not given) and the file name. Needs the database set.
// Answers the warnings it told (tell_warning()).
std::vector<std::string> apply_host_options(const WindowOptions& o);

// Tells `warning` (tell_warning()) and adds it to `warnings`.
void note_warning(std::vector<std::string>& warnings, std::string warning);

// Whether the module writes trace lines: the setting "Visualizar DLL PLEMA"
// (as --set gave it, else as stored) read as the module reads it, a number
// whose low 8 bits are not 0; a missing setting is 0. Needs the database set.
bool trace_setting_on();

// The warning for a trace file or folder (`option` and the `name` given)
// while the trace setting is off; empty while it is on.
std::string trace_off(const std::string& option, const std::string& name);

// The options among --year, --month, --voucher and --out whose value is
// empty or all blanks, comma-separated: the fields the window keeps back.
std::string blank_options(const WindowOptions& o);

// The voucher entry takes 6 characters (Windows-1252 bytes); a longer code
// would be cut to another voucher's. Empty when `code` fits, else the reason
// ("voucher code PAYROLL has 7 characters; the export takes 6").
constexpr std::size_t kVoucherWidth = 6;
std::string voucher_too_long(const std::string& code);

// What a person does in the window with these parameters, in this order: the
// month, the year (its accepted event validates the period), the voucher, the
// transfer type, the erase choice, then "Aceptar". The file name is the
// host's preset value, not typed, so it is not cut to the entry's 50.
// Without `choose_erase` the erase choice is left out (a HeadlessWindow makes
// it when "Aceptar" is pressed).
std::vector<platform::Action> window_actions(const WindowOptions& o, bool choose_erase = true);

}  // namespace hostapp::run
