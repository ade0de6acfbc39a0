#pragma once
// The parameters of the parameter window as command-line options, shared by
// the commands that run the window (export, gui, batch).
#include <CLI/CLI.hpp>

#include "hostapp/run/window_options.h"

namespace hostapp::cli {

using run::WindowOptions;

// Adds --year, --month, --out (required when `required`), --voucher, --type,
// --erase/--append, --company, --site, --trace-file and --set, with their
// checks: a bad value is a parse error (usage line, exit status 2).
void add_window_options(CLI::App& sub, WindowOptions& o, bool required);

// The checks of those options, for a command that takes them in its own way:
// the month check also writes it with two digits.
CLI::Validator year_check();
CLI::Validator month_check();
CLI::Validator period_check();   // YYYY-MM; also writes the month with two digits
CLI::Validator type_check();     // also upper-cases it
CLI::Validator setting_check();

}  // namespace hostapp::cli
