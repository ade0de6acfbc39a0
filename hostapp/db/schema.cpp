// The host tables in one place, written out in each database's own types:
// texts compare byte by byte in both (SQLite's BINARY, PostgreSQL's "C"), so
// one statement returns its rows in one order on either.
#include "hostapp/db/schema.h"

#include <string>
#include <vector>

#include "host/vordal.h"

namespace hostapp {
namespace {

enum class Type { Text, Real, Date };

struct Column {
  const char* name;
  Type type;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  const char* key;   // primary key columns, or nullptr
};

const std::vector<Table>& tables() {
  static const std::vector<Table> all = {
#define PLEMA_MCN_TEXT(name, size) {#name, Type::Text},
#define PLEMA_MCN_REAL(name) {#name, Type::Real},
      {"MCN", {VORDAL_MCN_COLUMNS(PLEMA_MCN_TEXT, PLEMA_MCN_REAL)}, nullptr},
#undef PLEMA_MCN_TEXT
#undef PLEMA_MCN_REAL
      {"CPC",
       {{"CIA", Type::Text}, {"ANO", Type::Text}, {"MES", Type::Text}, {"FECHA", Type::Date}},
       "CIA, ANO, MES"},
      {"CCO", {{"COSTO", Type::Text}, {"TIPO", Type::Text}, {"DIVISION", Type::Text}}, "COSTO"},
      {"WAD", {{"TIPO", Type::Text}, {"CODIGO", Type::Text}, {"VALOR", Type::Text}}, "TIPO, CODIGO"},
      {"VSV", {{"NOMBRE", Type::Text}, {"VALOR", Type::Text}}, "NOMBRE"},
  };
  return all;
}

constexpr const char* kExportIndex =
    "CREATE INDEX IF NOT EXISTS MCN_EXPORT ON MCN (ANO_N, MES_N, COMPROBANTE, DOCUMENTO, "
    "COD_CONTABLE, CCOSTO, TIPO, NIT)";

// SQLite keeps a date as its ISO text, YYYY-MM-DD.
const char* type_name(Type type, bool postgresql) {
  switch (type) {
    case Type::Text: return postgresql ? "TEXT COLLATE \"C\"" : "TEXT";
    case Type::Real: return postgresql ? "DOUBLE PRECISION" : "REAL";
    case Type::Date: return postgresql ? "DATE" : "TEXT";
  }
  return "TEXT";
}

std::string create_statement(const Table& table, bool postgresql) {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table.name + " (";
  const char* separator = "";
  for (const Column& column : table.columns) {
    sql += separator;
    sql += column.name;
    sql += ' ';
    sql += type_name(column.type, postgresql);
    separator = ", ";
  }
  if (table.key) sql += std::string(", PRIMARY KEY (") + table.key + ")";
  return sql + ")";
}

}  // namespace

void ensure_schema(Connection& db) {
  bool postgresql = db.kind() == "postgresql";
  for (const Table& table : tables()) db.execute(create_statement(table, postgresql));
  db.execute(kExportIndex);
}

bool has_schema(Connection& db) {
  // Unquoted names are folded to lower case by PostgreSQL, kept by SQLite.
  std::string names;
  for (const Table& table : tables()) names += std::string(names.empty() ? "" : ", ") + "'" + table.name + "'";
  std::string sql =
      db.kind() == "postgresql"
          ? "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() "
            "AND upper(table_name) IN (" + names + ")"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND upper(name) IN (" + names + ")";
  auto rows = db.query(sql);
  if (rows->next() != Rows::Step::Row) throw DatabaseError(rows->error());
  return rows->real(0) == static_cast<double>(tables().size());
}

}  // namespace hostapp
