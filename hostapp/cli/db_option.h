#pragma once
// The --db option that names the host database, shared by the commands.
#include <string>

#include <CLI/CLI.hpp>

#include "hostapp/run/host_database.h"

namespace hostapp::cli {

// Adds the required option --db DB (an SQLite file path or a postgresql://
// URI) to `sub`, stored in `db`; the environment's PLEMA_DB gives it when
// the line does not. A name SQLite keeps no file for (empty,
// ":memory:") is a parse error.
CLI::Option* add_db_option(CLI::App& sub, std::string& db);

}  // namespace hostapp::cli
