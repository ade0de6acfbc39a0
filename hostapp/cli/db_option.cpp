// The --db option and the checks every command makes on it.
#include "hostapp/cli/db_option.h"

#include "hostapp/cli/commands.h"
#include "hostapp/db/schema.h"

namespace hostapp::cli {

namespace {

// SQLite reads an empty name and ":memory:" as a database that vanishes when
// the command ends: what a command wrote there would be lost.
std::string check_db(const std::string& db) {
  if (db.empty() || db == ":memory:")
    return "\"" + db + "\" is no database that is kept: give an SQLite file path or a postgresql:// URI";
  // SQLite reads a name beginning with "file:" as a URI of its own, whose
  // parameters can keep the database in memory or read-only: what the
  // command does would be lost, and the name would not work elsewhere.
  if (!is_server_uri(db) && db.starts_with("file:"))
    return "\"" + db + "\" is an SQLite URI name, which is not taken: give the plain path of the "
           "database file instead";
  // A connection string of another form is no file name: taken as one, a
  // file named after it (password and all) would be made.
  return misread_database_name(db);
}

}  // namespace

CLI::Option* add_db_option(CLI::App& sub, std::string& db) {
  return sub.add_option("--db", db,
                        "host database: an SQLite file path or a postgresql:// URI; the "
                        "environment's PLEMA_DB when not given")
      ->option_text("DB REQUIRED")
      ->required()
      ->envname("PLEMA_DB")
      ->check(CLI::Validator(check_db, ""));
}

}  // namespace hostapp::cli
