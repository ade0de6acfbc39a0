#pragma once
// Test fixtures over real databases: a temporary folder, a database with the
// host tables, and rows inserted from a table of values.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/db/schema.h"
#include "support/temp_dir.h"

namespace plema_test {

using Value = std::optional<std::string>;   // std::nullopt: NULL
using Row = std::vector<Value>;

// Connects to `db` (creating an SQLite file) and makes the host tables.
inline std::unique_ptr<hostapp::Connection> create_host_database(const std::string& db) {
  auto connection = hostapp::connect(db, /*create=*/true);
  hostapp::ensure_schema(*connection);
  return connection;
}

// Inserts `rows` (UTF-8 texts; numbers as their text) into `table`, in one
// transaction.
inline void insert_rows(hostapp::Connection& db, const std::string& table,
                        const std::vector<std::string>& columns, const std::vector<Row>& rows) {
  db.begin();
  for (const Row& row : rows) {
    std::string names, values;
    std::vector<std::string> params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      names += (i ? ", " : "") + columns[i];
      values += i ? ", " : "";
      if (i < row.size() && row[i]) {
        params.push_back(*row[i]);
        values += "$" + std::to_string(params.size());
      } else {
        values += "NULL";
      }
    }
    db.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")", params);
  }
  db.commit();
}

// The journal of exports takes no row from here on, as for a role that may
// only read it: every insert into PLEMA_EXPORTS (which must exist) fails
// with "the journal is read-only here".
inline void refuse_journal_rows(hostapp::Connection& db) {
  if (db.kind() == "postgresql") {
    db.execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RAISE EXCEPTION 'the journal is read-only here'; END$$");
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON plema_exports FOR EACH ROW EXECUTE FUNCTION refuse()");
  } else {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON PLEMA_EXPORTS "
               "BEGIN SELECT RAISE(ABORT, 'the journal is read-only here'); END");
  }
}

}  // namespace plema_test
