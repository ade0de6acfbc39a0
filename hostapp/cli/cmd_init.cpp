// plema init: creates the host tables and their indexes where missing.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/db/schema.h"
#include "hostapp/journal/journal.h"
#include "hostapp/lib/escape.h"

namespace hostapp::cli {

using hostapp::run::connect_to;
using hostapp::run::tell_warnings;

namespace {

// The mode of a database that holds tables is the user's choice: it is left,
// and the user told what WAL mode would bring and what it needs.
void print_rollback_note(const std::string& db, const std::string& mode) {
  std::fprintf(stderr,
               "plema init: note: %s is in SQLite's rollback journal mode (%s): there the exports of one database "
               "wait on each other's reading, side by side slower than one after another, and their "
               "journal rows wait until nobody reads. If the file is on a local file system (WAL mode "
               "does not work over a network file system), switch it to WAL mode, once, with nobody "
               "using it: sqlite3 %s 'PRAGMA journal_mode=WAL'\n",
               terminal_text(db).c_str(), mode.c_str(), terminal_text(shell_word(db)).c_str());
}

// Whether the database holds the record of exports already: an init ran on
// it before (or an export made it).
bool has_journal(Connection& db) {
  try {
    return db.query("SELECT 1 FROM PLEMA_EXPORTS WHERE 0 = 1")->next() != Rows::Step::Error;
  } catch (const DatabaseError&) {
    return false;
  }
}

int run_init(const std::string& db) {
  if (!is_server_uri(db)) {
    std::filesystem::path folder = std::filesystem::path(db).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder))
      throw CommandFailure("cannot create the database " + db + ": the folder " + folder.string() +
                           " does not exist (create it first)");
  }
  std::unique_ptr<Connection> connection = connect_to(db, /*create=*/true);
  std::string mode;
  bool journal_before = false;
  try {
    mode = journal_mode_of_new(*connection);
    journal_before = has_journal(*connection);
    // A set of host tables the search_path does not reach is named: the
    // new tables are no copy of it.
    const SchemaReport before = inspect_schema(*connection);
    if (!before.missing.empty() && !before.elsewhere.empty())
      std::fprintf(stderr,
                   "plema init: warning: host tables are in %s, which the search_path does not reach; plema init makes "
                   "new, empty ones in schema %s (to use the others, name their schema in the URI's options: "
                   "options=-csearch_path%%3D%s)\n",
                   before.elsewhere_text().c_str(), before.schema.c_str(), before.elsewhere.front().c_str());
    ensure_schema(*connection);
    // What keeps the tables from use is for the user to know; the tables
    // are there all the same.
    SchemaReport report = inspect_schema(*connection);
    report.warnings.insert(report.warnings.end(), report.problems.begin(), report.problems.end());
    tell_warnings(report);
  } catch (const DatabaseError& e) {
    throw CommandFailure("cannot create the host tables in " + display_name(db) + ": " + e.what());
  }
  // The record of exports is no host table: a role that may not create it
  // (on complete host tables, plema init needs no CREATE) is told, and the
  // exports go on without it until someone who may runs plema init. One an
  // earlier plema made is upgraded, and a newer one named.
  try {
    journal::tell_upgrade(journal::ensure_table(*connection));
  } catch (const DatabaseError& e) {
    std::fprintf(stderr, "plema init: warning: the record of exports (PLEMA_EXPORTS) cannot be created: %s\n", e.what());
  }
  // Told once for each database: by the init that made its journal.
  if (!mode.empty() && mode != "wal" && !journal_before) print_rollback_note(db, mode);
  std::cout << "host tables ready in " << display_name(db) << "\n";
  return kExitOk;
}

PLEMA_COMMAND command{
    "init", "create the host tables and their indexes where missing (existing rows are kept)",
    Files::None, JsonOption::None,
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      add_db_option(sub, *db);
      return std::function<int()>([db] { return run_init(*db); });
    }};

}  // namespace
}  // namespace hostapp::cli
