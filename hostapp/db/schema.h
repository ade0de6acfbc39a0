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

}  // namespace hostapp
