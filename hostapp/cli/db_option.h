#pragma once
// The --db option that names the host database, shared by the commands.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "hostapp/db/connection.h"

namespace hostapp::cli {

// Adds the required option --db DB (an SQLite file path or a postgresql://
// URI) to `sub`, stored in `db`; the environment's PLEMA_DB gives it when
// the line does not. A name SQLite keeps no file for (empty,
// ":memory:") is a parse error.
CLI::Option* add_db_option(CLI::App& sub, std::string& db);

// Opens the host database of a command that works on the host tables.
// Throws UsageError when an SQLite file does not exist, CommandFailure when
// the database cannot be opened or has no host tables (both say what to do).
std::unique_ptr<Connection> open_host_database(const std::string& db);

}  // namespace hostapp::cli
