#pragma once
// The parameters a person enters in the parameter window, given on the
// command line: shared by the commands that run the window (export, gui).
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/scripted_backend.h"

namespace hostapp::cli {

struct WindowOptions {
  std::string year;            // four digits
  std::string month;           // two digits after parsing ("3" -> "03")
  std::string voucher = "206";
  std::string type = "L";      // N, L or P
  std::string out;             // the output file, at most 254 characters
  bool erase = false;
  std::optional<std::string> company;
  std::optional<std::string> site;
  std::string trace_file;
  std::vector<std::string> sets;   // NAME=VALUE
};

// Adds --year, --month, --out (required when `required`), --voucher, --type,
// --erase/--append, --company, --site, --trace-file and --set, with their
// checks: a bad value is a parse error (usage line, exit status 2).
void add_window_options(CLI::App& sub, WindowOptions& o, bool required);

// Applies what the host takes before the window opens: the settings of
// --set (a name that no part of the program reads gets a warning on
// standard error, and the run goes on), the company and the site (from the VSV settings "CIAUSR" and
// "IDSEDE" when not given) and the file name. Needs the database set.
void apply_host_options(const WindowOptions& o);

// The options among --year, --month, --voucher and --out whose value is
// empty or all blanks, comma-separated: the fields the window keeps back.
std::string blank_options(const WindowOptions& o);

// What a person does in the window with these parameters, in this order: the
// month, the year (its accepted event validates the period), the voucher, the
// transfer type, the erase choice, then "Aceptar". The file name is the
// host's preset value, not typed, so it is not cut to the entry's 50.
std::vector<platform::Action> window_actions(const WindowOptions& o);

}  // namespace hostapp::cli
