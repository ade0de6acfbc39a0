#pragma once
// Opening the host database for a run or a command: its checks and what a
// failure is (a database that is not there is a wrong name, exit status 2;
// anything else a failure of the work).
#include <memory>
#include <string>

#include "hostapp/db/connection.h"
#include "hostapp/db/schema.h"

namespace hostapp::run {

// Connects to the host database: a database that does not exist is a
// UsageError (exit status 2, as for an SQLite file that is not there), any
// other failure a CommandFailure.
std::unique_ptr<Connection> connect_to(const std::string& db, bool create);

// Tells the report's warnings (tell_warning()), one a line.
void tell_warnings(const SchemaReport& report);

// Opens the host database of a command that works on the host tables.
// Throws UsageError when the database does not exist, CommandFailure when
// it cannot be opened, lacks host tables or the role may not read them
// (each says what to do); warnings (a collation, a schema that hides
// another) are told (tell_warning()).
std::unique_ptr<Connection> open_host_database(const std::string& db);

}  // namespace hostapp::run
