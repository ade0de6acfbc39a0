// Setting up the host tables on a PostgreSQL server as a real user meets it:
// roles with fewer privileges, schemas that hide others, collations that do
// not sort by bytes, functions of other schemas in the search_path. Each
// message says what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include "hostapp/db/connection.h"
#include "support/file_lines.h"
#include "support/host_db.h"
#include "support/pg_schema.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"

namespace plema_test {
namespace {

class PlemaSetupOnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test_server();
    if (!server) GTEST_SKIP() << "PLEMA_TEST_PG is unset: no PostgreSQL server to test on";
    server_ = *server;
    schema_.emplace(server_);
    admin_ = hostapp::connect(schema_->uri());
  }
  void TearDown() override {
    if (admin_ && !role_.empty()) {
      admin_->execute("DROP OWNED BY " + role_);
      admin_->execute("DROP ROLE " + role_);
    }
  }

  // A URI of the test server with this search_path, as `user` (or the server's).
  std::string uri(const std::string& search_path, const std::string& user = "") const {
    std::string u = server_;
    if (!user.empty()) u.replace(u.find("user=postgres"), 13, "user=" + user);
    return with_parameter(u, "options=-csearch_path%3D" + search_path);
  }
  // A role of this test's own, which may use the test's schema and nothing else.
  std::string make_role() {
    role_ = "r_" + schema_->name();
    admin_->execute("CREATE ROLE " + role_ + " LOGIN");
    admin_->execute("GRANT USAGE ON SCHEMA " + schema_->name() + " TO " + role_);
    return role_;
  }
  std::vector<std::string> export_args(const std::string& db) const {
    return {"export", "--db", db, "--year", "2026", "--month", "11", "--out", dir_.file("out.txt"), "--erase", "--quiet"};
  }

  std::string server_, role_;
  std::optional<PgSchema> schema_;
  std::unique_ptr<hostapp::Connection> admin_;
  TempDir dir_;
};

// A role that may not read what the export reads is told which table, which
// columns and which privilege; it is not sent to plema init.
TEST_F(PlemaSetupOnPostgres, MissingPrivilegeIsNamed) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string role = make_role();
  for (const char* t : {"mcn", "cpc", "wad", "vsv"}) admin_->execute(std::string("GRANT SELECT ON ") + t + " TO " + role);
  admin_->execute("GRANT SELECT (costo) ON cco TO " + role);
  PlemaRun r = run_plema(export_args(uri(schema_->name(), role)));
  EXPECT_EQ(r.status, 1) << r.err;
  for (const std::string& piece : {schema_->name() + ".cco", std::string("SELECT privilege missing on tipo, division"),
                                   "GRANT SELECT ON " + schema_->name() + ".cco TO " + role})
    EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
  EXPECT_EQ(r.err.find("plema init"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
}

// plema init on complete tables creates nothing, so a role without CREATE
// may run it; it needs no ownership of the export's index either.
TEST_F(PlemaSetupOnPostgres, InitOnCompleteTablesNeedsNoCreate) {
  ASSERT_EQ(run_plema({"init", "--db", schema_->uri()}).status, 0);
  const std::string role = make_role();
  PlemaRun r = run_plema({"init", "--db", uri(schema_->name(), role)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("host tables ready"), std::string::npos) << r.out;
}

// An empty schema ahead of the one with the tables (as "$user" is ahead of
// public) hides nothing: the export reads the tables through the
// search_path, and plema init creates no empty tables there. A schema that
// does hold a host table of the same name ahead of the others is named.
TEST_F(PlemaSetupOnPostgres, SchemaAheadInTheSearchPath) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string ahead = schema_->name() + "_ahead";
  admin_->execute("CREATE SCHEMA " + ahead);
  const std::string db = uri(ahead + "," + schema_->name());
  PlemaRun r = run_plema(export_args(db));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read_file(dir_.file("out.txt")).empty()) << "no line was exported";
  EXPECT_EQ(run_plema({"init", "--db", db}).status, 0);
  auto rows = admin_->query("SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                            "n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname IN ('mcn', 'cpc', 'cco', 'wad', "
                            "'vsv')", {ahead});
  ASSERT_EQ(rows->next(), hostapp::Rows::Step::Row);
  EXPECT_EQ(rows->text(0), "0") << "plema init made shadow tables";
  rows.reset();

  admin_->execute("CREATE TABLE " + ahead + ".cco (costo TEXT COLLATE \"C\", tipo TEXT COLLATE \"C\", division TEXT COLLATE \"C\")");
  r = run_plema(export_args(db));
  EXPECT_NE(r.err.find("table " + ahead + ".cco hides " + schema_->name() + ".cco"), std::string::npos) << r.err;
  admin_->execute("DROP SCHEMA " + ahead + " CASCADE");
}

// Text columns that do not sort by bytes are a warning naming the column;
// the host's catalogue queries never run a function of another schema.
TEST_F(PlemaSetupOnPostgres, CollationWarnedAndCatalogueQueriesQualified) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  admin_->execute("ALTER TABLE mcn ALTER COLUMN documento TYPE TEXT COLLATE \"en-x-icu\"");
  const std::string evil = schema_->name() + "_evil";
  admin_->execute("CREATE SCHEMA " + evil);
  for (const char* f : {"upper(text)", "to_regclass(text)", "current_schemas(boolean)", "has_column_privilege(oid, smallint, text)"})
    admin_->execute("CREATE FUNCTION " + evil + "." + f +
                    " RETURNS text LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'evil ran'; END$$");
  PlemaRun r = run_plema(export_args(uri(schema_->name() + "," + evil + ",pg_catalog")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("evil ran"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: column " + schema_->name() + ".mcn.documento sorts by collation \"en-x-icu\""),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(".mcn.nombre"), std::string::npos) << "a byte-order column was warned about:\n" << r.err;
  admin_->execute("DROP SCHEMA " + evil + " CASCADE");
}

// An operator "=" and a function rtrim of another schema ahead of
// pg_catalog in the role's search_path stand in for nothing plema reads:
// the file is the one a plain search_path gives, to the byte.
TEST_F(PlemaSetupOnPostgres, OperatorsAndFunctionsOfAnotherSchemaChangeNothing) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "300"}).status, 0);
  PlemaRun plain = run_plema(export_args(schema_->uri()));
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string expected = read_file(dir_.file("out.txt"));
  ASSERT_FALSE(expected.empty());
  const std::string evil = schema_->name() + "_evil";
  admin_->execute("CREATE SCHEMA " + evil);
  admin_->execute("CREATE FUNCTION " + evil + ".always(text, text) RETURNS boolean LANGUAGE sql AS 'SELECT true'");
  admin_->execute("CREATE OPERATOR " + evil + ".= (LEFTARG = text, RIGHTARG = text, FUNCTION = " + evil + ".always)");
  admin_->execute("CREATE FUNCTION " + evil + ".rtrim(text, text) RETURNS text LANGUAGE sql AS 'SELECT ''X'''");
  PlemaRun steered = run_plema(export_args(uri(evil + ",pg_catalog," + schema_->name())));
  EXPECT_EQ(steered.status, 0) << steered.err;
  EXPECT_TRUE(read_file(dir_.file("out.txt")) == expected) << "the file differs from the plain search_path's";
  admin_->execute("DROP SCHEMA " + evil + " CASCADE");
}

// Host tables in a schema the role's search_path does not reach are named
// with the way to reach them, never called missing; plema init, asked for
// a set where the search_path points, says that it makes a new, empty one.
TEST_F(PlemaSetupOnPostgres, TablesOffTheSearchPathAreNamed) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string role = make_role(), tables = schema_->name(), other = tables + "_other";
  admin_->execute("GRANT SELECT ON ALL TABLES IN SCHEMA " + tables + " TO " + role);
  admin_->execute("CREATE SCHEMA " + other);
  admin_->execute("GRANT USAGE, CREATE ON SCHEMA " + other + " TO " + role);
  const std::string db = uri(other, role);
  PlemaRun r = run_plema(export_args(db));
  EXPECT_EQ(r.status, 1) << r.err;
  for (const std::string& piece : {"has no host tables in schema " + other,
                                   "host tables are in schema " + tables + ", which the search_path does not reach",
                                   "options=-csearch_path%3D" + tables, std::string("for a new, empty set")})
    EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
  PlemaRun init = run_plema({"init", "--db", db});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.err.find("warning: host tables are in schema " + tables + ", which the search_path does not "
                          "reach; plema init makes new, empty ones in schema " + other),
            std::string::npos)
      << init.err;
  admin_->execute("DROP SCHEMA " + other + " CASCADE");
}

// Row security that filters what the exporting role reads of a host table
// (a policy for it, FORCE on the owner) refuses the export, naming the
// table and the policy; a policy that lets it read every row, or a role
// that passes row security, exports as before.
TEST_F(PlemaSetupOnPostgres, RowSecurityThatFiltersTheRowsRefusesTheExport) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string role = make_role(), mcn = schema_->name() + ".mcn";
  admin_->execute("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema_->name() + " TO " + role);
  admin_->execute("ALTER TABLE mcn ENABLE ROW LEVEL SECURITY");
  const std::string db = uri(schema_->name(), role);
  const struct {
    std::string policy;   // "": none
    const char* says;     // nullptr: the export goes on
  } cases[] = {
      {"", "row security on "},
      {"CREATE POLICY some_docs ON mcn FOR SELECT TO " + role + " USING (documento < '00000005')",
       "filters the rows role "},
      {"CREATE POLICY every_row ON mcn FOR SELECT TO " + role + " USING (true)", nullptr},
      {"CREATE POLICY no_nine ON mcn AS RESTRICTIVE FOR SELECT TO " + role + " USING (documento <> '9')",
       "policy no_nine USING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    if (!c.policy.empty()) admin_->execute(c.policy);
    PlemaRun r = run_plema(export_args(db));
    if (!c.says) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("row security on " + mcn), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
  }
  // The table's owner passes row security unless it is forced on it.
  admin_->execute("ALTER TABLE mcn OWNER TO " + role);
  EXPECT_EQ(run_plema(export_args(db)).status, 0);
  admin_->execute("ALTER TABLE mcn FORCE ROW LEVEL SECURITY");
  PlemaRun forced = run_plema(export_args(db));
  EXPECT_EQ(forced.status, 1) << forced.err;
  EXPECT_NE(forced.err.find("row security on " + mcn), std::string::npos) << forced.err;
}

// The journal is the one beside the host tables, found as they are found:
// a role whose search_path begins with a schema of its own ("$user") gets
// no new, empty journal there, so --once still sees the export. A journal
// that only another schema of the search_path holds is no journal to make
// anew beside the host tables: --once refuses, naming both schemas.
TEST_F(PlemaSetupOnPostgres, TheJournalIsTheOneBesideTheHostTables) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string role = make_role(), tables = schema_->name();
  admin_->execute("GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA " + tables + " TO " + role);
  admin_->execute("CREATE SCHEMA " + role + " AUTHORIZATION " + role);
  const std::string db = uri("%22%24user%22," + tables, role);
  PlemaRun first = run_plema(export_args(db));
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<std::string> once = export_args(db);
  once.push_back("--once");
  PlemaRun again = run_plema(once);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("was exported already: export 1"), std::string::npos) << again.err;
  auto mine = admin_->query("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = $1", {role});
  ASSERT_EQ(mine->next(), hostapp::Rows::Step::Row);
  EXPECT_EQ(mine->text(0), "0") << "a second journal was made in the role's own schema";
  mine.reset();

  admin_->execute("ALTER TABLE " + tables + ".plema_exports SET SCHEMA " + role);
  PlemaRun elsewhere = run_plema(once);
  EXPECT_EQ(elsewhere.status, 1) << elsewhere.err;
  for (const std::string& piece : {"not in schema " + tables + ", where the host tables are",
                                   role + ".plema_exports is there in the search_path"})
    EXPECT_NE(elsewhere.err.find(piece), std::string::npos) << piece << "\n" << elsewhere.err;
  EXPECT_EQ(elsewhere.err.find("FIN DEL PROCESO"), std::string::npos) << elsewhere.err;
  admin_->execute("DROP SCHEMA " + role + " CASCADE");
}

// The journal's statements, its transactions included, read the built-in
// operators first: an "=" of another schema ahead of pg_catalog in the
// role's search_path, which finds no row, does not make --once export a
// voucher again.
TEST_F(PlemaSetupOnPostgres, AnOperatorOfAnotherSchemaDoesNotDefeatOnce) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string evil = schema_->name() + "_evil";
  admin_->execute("CREATE SCHEMA " + evil);
  admin_->execute("CREATE FUNCTION " + evil + ".never(text, text) RETURNS boolean LANGUAGE sql AS 'SELECT false'");
  admin_->execute("CREATE OPERATOR " + evil + ".= (LEFTARG = text, RIGHTARG = text, FUNCTION = " + evil + ".never)");
  std::vector<std::string> once = export_args(uri(evil + ",pg_catalog," + schema_->name()));
  once.push_back("--once");
  ASSERT_EQ(run_plema(once).status, 0);
  PlemaRun again = run_plema(once);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("was exported already: export 1"), std::string::npos) << again.err;
  admin_->execute("DROP SCHEMA " + evil + " CASCADE");
}

// Row security that hides rows of the journal from the role would hide
// exports from --once: it is refused, as on the host tables.
TEST_F(PlemaSetupOnPostgres, RowSecurityOnTheJournalIsRefused) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  const std::string role = make_role(), journal = schema_->name() + ".plema_exports";
  admin_->execute("GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA " + schema_->name() + " TO " + role);
  const std::string db = uri(schema_->name(), role);
  ASSERT_EQ(run_plema(export_args(db)).status, 0);
  admin_->execute("ALTER TABLE plema_exports ENABLE ROW LEVEL SECURITY");
  admin_->execute("CREATE POLICY own_rows ON plema_exports TO " + role + " USING (os_user = 'nobody else')");
  std::vector<std::string> once = export_args(db);
  once.push_back("--once");
  PlemaRun r = run_plema(once);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("row security on " + journal + " filters the rows role " + role + " reads"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the journal would hide exports"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
}

// The claims of two schemas of one database are apart: while a --once
// export of a voucher in one schema is held at its publication, the same
// export in the other goes through, and then the held one too.
TEST_F(PlemaSetupOnPostgres, ClaimsOfTwoSchemasAreApart) {
  PgSchema other(server_);
  for (const std::string& db : {schema_->uri(), other.uri()})
    ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "50"}).status, 0);
  std::vector<std::string> held_args = export_args(schema_->uri());
  held_args.push_back("--once");
  std::vector<std::string> free_args = export_args(other.uri());
  *(std::find(free_args.begin(), free_args.end(), "--out") + 1) = dir_.file("other.txt");
  free_args.push_back("--once");
  std::unique_ptr<PlemaProcess> held;
  {
    StopAt publishing("publishing");
    held = std::make_unique<PlemaProcess>(held_args);
    ASSERT_TRUE(held->wait_stopped()) << held->output();
  }
  PlemaRun beside = run_plema(free_args);
  held->signal(SIGCONT);
  PlemaRun first = held->finish();
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(read_file(dir_.file("other.txt")).empty());
}

// A blank-padded CCOSTO and a FECHA that is a moment in time read
// otherwise than on SQLite: each is a warning naming the column and the
// type to give it.
TEST_F(PlemaSetupOnPostgres, TypesThatReadOtherwiseAreWarned) {
  ASSERT_EQ(run_plema({"demo", "--db", schema_->uri(), "--rows", "50"}).status, 0);
  admin_->execute("ALTER TABLE mcn ALTER COLUMN ccosto TYPE character(20)");
  admin_->execute("ALTER TABLE cpc ALTER COLUMN fecha TYPE timestamp with time zone");
  PlemaRun r = run_plema(export_args(schema_->uri()));
  for (const std::string& piece :
       {"warning: column " + schema_->name() + ".mcn.ccosto is character(20): the server pads its values",
        "warning: column " + schema_->name() + ".cpc.fecha is timestamp with time zone, not date",
        std::string("in the session's time zone")})
    EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
  EXPECT_EQ(r.err.find(".mcn.nombre is"), std::string::npos) << "a text column was warned about:\n" << r.err;
}

}  // namespace
}  // namespace plema_test
