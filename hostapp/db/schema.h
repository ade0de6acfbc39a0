#pragma once
// The host tables (MCN, CPC, CCO, WAD, VSV) and the index of the export.
#include <string>
#include <vector>

#include "hostapp/db/connection.h"

namespace hostapp {

// Creates the tables and the index that are missing; never touches rows,
// and creates nothing (needs no CREATE privilege) when all are there.
// Throws DatabaseError.
void ensure_schema(Connection& db);

// What the host tables look like to a connection: the ones it finds (on
// PostgreSQL through the search_path, as every statement finds them), and
// why a found one cannot be used as it is.
struct SchemaReport {
  std::vector<std::string> missing;    // host tables not there at all
  std::vector<std::string> problems;   // there, but unusable: a privilege or a column missing
  std::vector<std::string> warnings;   // usable, but the user should know
  // PostgreSQL: the schema the search_path reaches first (where the host
  // tables are looked for), and the schemas it does not reach that hold a
  // host table missing here, by name.
  std::string schema;
  std::vector<std::string> elsewhere;
  bool complete() const { return missing.empty() && problems.empty(); }
  // The schemas of `elsewhere` as a text, a few of them named.
  std::string elsewhere_text() const;
};

// Throws DatabaseError. Every catalogue query names pg_catalog, so no
// function of another schema in the search_path runs in its place.
SchemaReport inspect_schema(Connection& db);

// The journal mode of an SQLite database that plema makes: one that holds
// nothing yet is put in WAL mode, where the readers and a writer do not wait
// on each other, so exports side by side run at once and each writes its
// journal row as it goes; one that holds anything keeps its mode. Answers
// the mode the database is in after it ("wal", "delete", ...), "" on
// PostgreSQL. Throws DatabaseError.
std::string journal_mode_of_new(Connection& db);

// True when all five host tables are there. Throws DatabaseError.
bool has_schema(Connection& db);

// Where the host's own tables stand, as a statement names a table there:
// on PostgreSQL the schema that holds MCN as every statement finds it (else
// the first schema of the search_path), quoted, and a "."; "" on SQLite.
// Throws DatabaseError.
std::string home_prefix(Connection& db);

// Whether the table `name` (as a statement names it: home_prefix() and a
// name) is there. Throws DatabaseError.
bool has_table(Connection& db, const std::string& name);

// PostgreSQL: the schemas besides the home's that the search_path names
// and that hold a table `name` (unquoted, any case), by name; none on
// SQLite. Throws DatabaseError.
std::vector<std::string> other_schemas_holding(Connection& db, const std::string& name);

// Why row security keeps rows of `table` (as a statement names it) from
// the role, ending with what that would do (`consequence`) and how to use
// a role it does not filter; "" when it does not, or the table is not
// there. Throws DatabaseError.
std::string row_security_problem(Connection& db, const std::string& table, const char* consequence);

}  // namespace hostapp
