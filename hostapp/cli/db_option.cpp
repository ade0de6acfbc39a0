// The --db option and the checks every command makes on it.
#include "hostapp/cli/db_option.h"

#include <cstdio>
#include <filesystem>

#include "hostapp/cli/commands.h"
#include "hostapp/db/schema.h"

namespace hostapp::cli {

namespace {

constexpr std::size_t kHostTables = 5;   // MCN, CPC, CCO, WAD, VSV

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
  return "";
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

std::unique_ptr<Connection> connect_to(const std::string& db, bool create) {
  try {
    return connect(db, create);
  } catch (const DatabaseMissing& e) {
    // A wrong name, as for a file that is not there.
    throw UsageError(e.what());
  } catch (const DatabaseError& e) {
    throw CommandFailure(e.what());
  }
}

void print_warnings(const SchemaReport& report) {
  for (const auto& warning : report.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
}

std::unique_ptr<Connection> open_host_database(const std::string& db) {
  const std::string shown = display_name(db);
  if (!is_server_uri(db) && !std::filesystem::exists(db))
    throw UsageError("database not found: " + shown + " (create it with plema init --db " + shown + ")");
  std::unique_ptr<Connection> connection = connect_to(db, /*create=*/false);
  SchemaReport report;
  try {
    report = inspect_schema(*connection);
  } catch (const DatabaseError& e) {
    throw CommandFailure("cannot read " + shown + ": " + e.what());
  }
  print_warnings(report);
  if (!report.problems.empty()) {
    std::string text = shown + ": the host tables cannot be used as they are: ";
    for (std::size_t i = 0; i < report.problems.size(); ++i) text += (i ? "; " : "") + report.problems[i];
    throw CommandFailure(text);
  }
  if (report.missing.size() == kHostTables)
    throw CommandFailure(shown + " has no host tables: run plema init --db " + shown);
  if (!report.missing.empty()) {
    std::string names;
    for (const auto& t : report.missing) names += (names.empty() ? "" : ", ") + t;
    throw CommandFailure(shown + " lacks the host tables " + names + ": run plema init --db " + shown +
                         " to create them (the others are kept as they are)");
  }
  return connection;
}

}  // namespace hostapp::cli
