// The host tables in one place, written out in each database's own types:
// texts compare byte by byte in both (SQLite's BINARY, PostgreSQL's "C"), so
// one statement returns its rows in one order on either.
#include "hostapp/db/schema.h"

#include <algorithm>
#include <cctype>
#include <map>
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

// The index the export's statement reads the movements in order by. On
// PostgreSQL the host puts NULL first in every order it sends (as SQLite
// does), so the index keeps NULL first too: an index in the server's own
// order (NULL last) does not give that order, and the server would sort
// every movement of the voucher first.
constexpr const char* kExportIndex =
    "CREATE INDEX IF NOT EXISTS MCN_EXPORT ON MCN (ANO_N, MES_N, COMPROBANTE, DOCUMENTO, "
    "COD_CONTABLE, CCOSTO, TIPO, NIT)";
constexpr const char* kExportIndexPostgres =
    "CREATE INDEX IF NOT EXISTS MCN_EXPORT ON MCN (ANO_N NULLS FIRST, MES_N NULLS FIRST, "
    "COMPROBANTE NULLS FIRST, DOCUMENTO NULLS FIRST, COD_CONTABLE NULLS FIRST, CCOSTO NULLS FIRST, "
    "TIPO NULLS FIRST, NIT NULLS FIRST)";

// The index the count of MCN reads. SQLite counts a table's rows by walking
// its narrowest b-tree; this one holds nothing but each row's id (its key is
// a constant), so the count walks a sixth of the pages the export's index
// holds, and no other statement's plan can change for it.
constexpr const char* kCountIndex = "CREATE INDEX IF NOT EXISTS MCN_COUNT ON MCN ((NULL))";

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

// ---- PostgreSQL's catalogue ------------------------------------------------

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// The first column of every row.
std::vector<std::string> column0(Connection& db, const std::string& sql, const std::vector<std::string>& params) {
  auto rows = db.query(sql, params);
  std::vector<std::string> out;
  Rows::Step step;
  while ((step = rows->next()) == Rows::Step::Row) out.emplace_back(rows->text(0));
  if (step == Rows::Step::Error) throw DatabaseError(rows->error());
  return out;
}

// The columns of a table as the role sees them: readable or not, and
// whether a text column sorts byte by byte.
struct ColumnSeen {
  bool readable;
  std::string collation;   // "": byte order; otherwise the collation's name
  std::string type;        // the base type's name: "text", "bpchar", "timestamptz", ...
  std::string shown_type;  // as the server writes it: "character(20)"
};

// A collation that sorts texts byte by byte, as SQLite's BINARY does.
bool byte_order(std::string_view provider, std::string_view collate) {
  return provider == "c" && (collate == "C" || collate == "POSIX");
}

// The database's own collation, which stands behind "default".
struct DatabaseCollation {
  std::string provider = "c", collate = "C", name = "C";
};

DatabaseCollation database_collation(Connection& db) {
  DatabaseCollation out;
  auto rows = db.query(
      "SELECT d.datlocprovider, d.datcollate, "
      "CASE WHEN d.datlocprovider = 'i' THEN d.daticulocale ELSE d.datcollate END "
      "FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()");
  if (rows->next() == Rows::Step::Row) out = {std::string(rows->text(0)), std::string(rows->text(1)), std::string(rows->text(2))};
  return out;
}

std::map<std::string, ColumnSeen> columns_seen(Connection& db, const std::string& oid, const DatabaseCollation& dbc) {
  static const std::string sql =
      "SELECT a.attname, pg_catalog.has_column_privilege(a.attrelid, a.attnum, 'SELECT'), "
      "co.collname, co.collprovider, co.collcollate, co.oid = 100, "
      "(SELECT t.typname FROM pg_catalog.pg_type t WHERE t.oid = CASE WHEN d.typtype = 'd' THEN d.typbasetype "
      "ELSE d.oid END), pg_catalog.format_type(a.atttypid, a.atttypmod) "
      "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation "
      "JOIN pg_catalog.pg_type d ON d.oid = a.atttypid "
      "WHERE a.attrelid = $1::pg_catalog.oid AND a.attnum > 0 AND NOT a.attisdropped";
  std::map<std::string, ColumnSeen> out;
  auto rows = db.query(sql, {oid});
  Rows::Step step;
  while ((step = rows->next()) == Rows::Step::Row) {
    ColumnSeen seen{rows->text(1) == "t", "", std::string(rows->text(6)), std::string(rows->text(7))};
    if (!rows->is_null(2)) {
      bool is_default = rows->text(5) == "t";
      std::string provider(is_default ? dbc.provider : std::string(rows->text(3)));
      std::string collate(is_default ? dbc.collate : std::string(rows->text(4)));
      if (!byte_order(provider, collate))
        seen.collation = is_default ? "\"default\" (the database's " + dbc.name + ")"
                                    : "\"" + std::string(rows->text(2)) + "\"";
    }
    out.emplace(std::string(rows->text(0)), seen);
  }
  if (step == Rows::Step::Error) throw DatabaseError(rows->error());
  return out;
}

// The schemas the search_path does not reach, and the role may use, that
// hold a table of this name.
std::vector<std::string> schemas_off_the_path(Connection& db, const std::string& name) {
  return column0(db,
                 "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                 "c.relnamespace WHERE c.relname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'f') AND "
                 "n.nspname NOT LIKE 'pg\\_%' AND n.nspname <> ALL (pg_catalog.current_schemas(true)) AND "
                 "pg_catalog.has_schema_privilege(n.oid, 'USAGE') ORDER BY 1",
                 {name});
}

// Why row security keeps rows of the table from the role, or "": it is not
// in force for the role (off, or passed by BYPASSRLS or by the owner
// without FORCE), or every policy that applies to the role's reading lets
// it read every row (USING (true)). A filter would drop movements or
// lookups from the file without a word.
std::string row_security_filter(Connection& db, const std::string& oid, const std::string& qualified,
                                const std::string& role,
                                const char* consequence = "the export would leave rows out without a word") {
  if (column0(db, "SELECT pg_catalog.row_security_active($1::pg_catalog.oid)::pg_catalog.text", {oid}) !=
      std::vector<std::string>{"true"})
    return "";
  auto rows = db.query(
      "SELECT p.polname, p.polpermissive, pg_catalog.pg_get_expr(p.polqual, p.polrelid) "
      "FROM pg_catalog.pg_policy p WHERE p.polrelid = $1::pg_catalog.oid AND p.polcmd IN ('r', '*') AND "
      "('0' = ANY (p.polroles::pg_catalog.text[]) OR EXISTS (SELECT FROM pg_catalog.unnest(p.polroles) r "
      "WHERE pg_catalog.pg_has_role(r, 'MEMBER'))) ORDER BY 1",
      {oid});
  // The role reads every row when a permissive policy lets it read every
  // row and no restrictive one takes any away.
  std::string filters;
  bool permits = false, restricts = false;
  Rows::Step step;
  while ((step = rows->next()) == Rows::Step::Row) {
    const bool whole = !rows->is_null(2) && rows->text(2) == "true";
    if (rows->text(1) == "t") permits = permits || whole;
    else restricts = restricts || !whole;
    if (!whole)
      filters += std::string(filters.empty() ? "" : ", ") + "policy " + std::string(rows->text(0)) + " USING (" +
                 std::string(rows->is_null(2) ? "" : rows->text(2)) + ")";
  }
  if (step == Rows::Step::Error) throw DatabaseError(rows->error());
  const std::string remedy =
      std::string(": ") + consequence + " (export as a role that reads every row: the table's owner without "
      "FORCE ROW LEVEL SECURITY, or one with BYPASSRLS)";
  if (!permits && filters.empty())
    return "row security on " + qualified + " lets role " + role + " read no row (no policy lets it)" + remedy;
  if (!permits || restricts)
    return "row security on " + qualified + " filters the rows role " + role + " reads (" + filters + ")" + remedy;
  return "";
}

SchemaReport inspect_postgresql(Connection& db) {
  SchemaReport report;
  const std::string role = column0(db, "SELECT CURRENT_USER", {}).at(0);
  const std::vector<std::string> first = column0(
      db,
      "SELECT p.s FROM pg_catalog.unnest(pg_catalog.current_schemas(false)) WITH ORDINALITY AS p(s, i) "
      "WHERE p.s <> 'pg_catalog' ORDER BY p.i LIMIT 1",
      {});
  if (!first.empty()) report.schema = first.front();
  const DatabaseCollation collation = database_collation(db);
  for (const Table& table : tables()) {
    const std::string name = lower(table.name);
    auto found = db.query(
        "SELECT c.oid, n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
        "c.relnamespace WHERE c.oid = pg_catalog.to_regclass($1::pg_catalog.text)",
        {name});
    if (found->next() != Rows::Step::Row) {
      // Not reached through the search_path: in a schema it does not name,
      // in a schema the role may not use, or absent.
      std::vector<std::string> off_path = schemas_off_the_path(db, name);
      const std::vector<std::string> hidden =
          !off_path.empty() ? std::vector<std::string>{}
                            : column0(db,
                                      "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                      "ON n.oid = c.relnamespace WHERE c.relname = $1 AND "
                                      "NOT pg_catalog.has_schema_privilege(n.oid, 'USAGE') ORDER BY 1",
                                      {name});
      for (const auto& schema : hidden)
        report.problems.push_back("table " + schema + "." + name + " is in schema " + schema + ", which role " +
                                  role + " may not use (USAGE privilege missing: GRANT USAGE ON SCHEMA " +
                                  schema + " TO " + role + ")");
      if (hidden.empty()) report.missing.emplace_back(table.name);
      for (auto& schema : off_path)
        if (std::find(report.elsewhere.begin(), report.elsewhere.end(), schema) == report.elsewhere.end())
          report.elsewhere.push_back(std::move(schema));
      continue;
    }
    const std::string oid(found->text(0)), schema(found->text(1));
    found.reset();
    for (const auto& other : column0(db,
                                     "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                     "ON n.oid = c.relnamespace WHERE c.relname = $1 AND n.nspname <> $2 AND "
                                     "n.nspname = ANY (pg_catalog.current_schemas(false)) ORDER BY 1",
                                     {name, schema}))
      report.warnings.push_back("table " + schema + "." + name + " hides " + other + "." + name + ": schema " +
                                schema + " comes first in the search_path (drop the one not meant, or set "
                                "search_path in the URI's options)");
    if (std::string filter = row_security_filter(db, oid, schema + "." + name, role); !filter.empty())
      report.problems.push_back(std::move(filter));
    const auto seen = columns_seen(db, oid, collation);
    std::vector<std::string> absent, unreadable;
    for (const Column& column : table.columns) {
      const std::string c = lower(column.name);
      auto it = seen.find(c);
      if (it == seen.end()) {
        absent.push_back(c);
        continue;
      }
      if (!it->second.readable) unreadable.push_back(c);
      // Types that read otherwise than the host's: blank-padded texts, a
      // moment in time where a date is meant.
      const std::string& type = it->second.type;
      if (column.type == Type::Text && type == "bpchar")
        report.warnings.push_back("column " + schema + "." + name + "." + c + " is " + it->second.shown_type +
                                  ": the server pads its values with blanks, which then reach the file where "
                                  "SQLite gives none (give the column the type text)");
      if (column.type == Type::Date && type != "date")
        report.warnings.push_back("column " + schema + "." + name + "." + c + " is " + it->second.shown_type +
                                  ", not date: the period's date is read as the server writes that type" +
                                  (type == "timestamptz" ? std::string(", in the session's time zone (PGTZ, the "
                                                                       "server's TimeZone)")
                                                         : std::string()) +
                                  " (give the column the type date)");
      if (column.type == Type::Text && !it->second.collation.empty())
        report.warnings.push_back("column " + schema + "." + name + "." + c + " sorts by collation " +
                                  it->second.collation + ", not \"C\": rows can come in another order than "
                                  "from SQLite (give the column COLLATE \"C\")");
    }
    const std::string qualified = schema + "." + name;
    if (!absent.empty())
      report.problems.push_back("table " + qualified + " has no column " + join(absent, ", ") +
                                " (the host reads them)");
    if (!unreadable.empty())
      report.problems.push_back("role " + role + " may not read " + qualified + " (SELECT privilege missing on " +
                                join(unreadable, ", ") + ": GRANT SELECT ON " + qualified + " TO " + role + ")");
  }
  return report;
}

SchemaReport inspect_sqlite(Connection& db) {
  SchemaReport report;
  for (const Table& table : tables()) {
    auto rows = db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = $1", {table.name});
    Rows::Step step = rows->next();
    if (step == Rows::Step::Error) throw DatabaseError(rows->error());
    if (step == Rows::Step::End) report.missing.emplace_back(table.name);
  }
  return report;
}

}  // namespace

SchemaReport inspect_schema(Connection& db) {
  return db.kind() == "postgresql" ? inspect_postgresql(db) : inspect_sqlite(db);
}

void ensure_schema(Connection& db) {
  bool postgresql = db.kind() == "postgresql";
  // A table the role cannot reach (a schema it may not use) is not missing:
  // creating it would hide the real one.
  SchemaReport report = inspect_schema(db);
  for (const Table& table : tables())
    if (std::find(report.missing.begin(), report.missing.end(), table.name) != report.missing.end())
      db.execute(create_statement(table, postgresql));
  if (!postgresql) {
    db.execute(kExportIndex);
    db.execute(kCountIndex);
    return;
  }
  // The export's index, where the role sees no index of that name on MCN.
  // One that an earlier plema made keeps NULL last, in which order the
  // server cannot read the movements: it is made anew. The query answers
  // "" for an index that keeps NULL first, else the name to drop it by.
  const std::vector<std::string> existing = column0(
      db,
      "SELECT CASE WHEN pg_catalog.pg_get_indexdef(i.indexrelid) LIKE '%NULLS FIRST%' THEN '' "
      "ELSE i.indexrelid::pg_catalog.regclass::text END FROM pg_catalog.pg_index i "
      "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
      "WHERE i.indrelid = pg_catalog.to_regclass('mcn') AND ic.relname = 'mcn_export'",
      {});
  if (!existing.empty()) {
    if (existing.front().empty()) return;
    db.execute("DROP INDEX " + existing.front());
  }
  db.execute(kExportIndexPostgres);
}

std::string journal_mode_of_new(Connection& db) {
  if (db.kind() != "sqlite") return "";
  const bool empty = column0(db, "SELECT COUNT(*) FROM sqlite_master", {}) == std::vector<std::string>{"0"};
  // The pragma answers the mode it leaves: the old one where WAL cannot be had.
  const std::vector<std::string> mode = column0(db, empty ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode", {});
  return mode.empty() ? "" : lower(mode.front());
}

bool has_schema(Connection& db) { return inspect_schema(db).missing.empty(); }

std::string home_prefix(Connection& db) {
  if (db.kind() != "postgresql") return "";
  const std::vector<std::string> home = column0(
      db,
      "SELECT pg_catalog.quote_ident(COALESCE((SELECT n.nspname FROM pg_catalog.pg_class c JOIN "
      "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = pg_catalog.to_regclass('mcn')), "
      "(SELECT p.s FROM pg_catalog.unnest(pg_catalog.current_schemas(false)) WITH ORDINALITY AS p(s, i) "
      "WHERE p.s <> 'pg_catalog' ORDER BY p.i LIMIT 1)))",
      {});
  return home.empty() || home.front().empty() ? "" : home.front() + ".";
}

bool has_table(Connection& db, const std::string& name) {
  if (db.kind() == "postgresql")
    return column0(db, "SELECT 1 WHERE pg_catalog.to_regclass($1) IS NOT NULL", {name}).size() == 1;
  return column0(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = upper($1)", {name}).size() == 1;
}

std::vector<std::string> other_schemas_holding(Connection& db, const std::string& name) {
  if (db.kind() != "postgresql") return {};
  return column0(db,
                 "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                 "c.relnamespace WHERE c.relname = pg_catalog.lower($1) AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                 "AND n.nspname = ANY (pg_catalog.current_schemas(false)) AND n.nspname <> 'pg_catalog' AND "
                 "pg_catalog.quote_ident(n.nspname) || '.' <> $2 ORDER BY 1",
                 {name, home_prefix(db)});
}

std::string row_security_problem(Connection& db, const std::string& table, const char* consequence) {
  if (db.kind() != "postgresql") return "";
  auto rows = db.query(
      "SELECT c.oid::pg_catalog.text, n.nspname || '.' || c.relname, CURRENT_USER FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = pg_catalog.to_regclass($1)",
      {table});
  if (rows->next() != Rows::Step::Row) return "";
  const std::string oid(rows->text(0)), qualified(rows->text(1)), role(rows->text(2));
  rows.reset();
  return row_security_filter(db, oid, qualified, role, consequence);
}

std::string SchemaReport::elsewhere_text() const {
  constexpr std::size_t kNamed = 3;
  std::string text = elsewhere.size() == 1 ? "schema " : "schemas ";
  for (std::size_t i = 0; i < elsewhere.size() && i < kNamed; ++i)
    text += (i ? ", " : "") + elsewhere[i];
  if (elsewhere.size() > kNamed) text += " and " + std::to_string(elsewhere.size() - kNamed) + " more";
  return text;
}

}  // namespace hostapp
