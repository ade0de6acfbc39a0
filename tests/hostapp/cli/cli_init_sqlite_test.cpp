// plema init, and the checks that every command makes on --db.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostapp/run/outcome.h"
#include "hostapp/run/host_database.h"
#include "support/file_lines.h"
#include "support/host_db.h"
#include "support/run_plema.h"

namespace plema_test {
namespace {

double count(hostapp::Connection& db, const std::string& sql) {
  auto rows = db.query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return rows->real(0);
}

TEST(PlemaInit, CreatesTheTablesAndIndexAndKeepsRowsWhenRunAgain) {
  TempDir dir;
  std::string db = dir.file("host.db");
  PlemaRun first = run_plema({"init", "--db", db});
  ASSERT_EQ(first.status, 0) << first.output;
  auto connection = hostapp::connect(db);
  EXPECT_TRUE(hostapp::has_schema(*connection));
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'MCN_EXPORT'"), 1);
  insert_rows(*connection, "MCN", {"COMPROBANTE"}, {{"206"}, {"207"}});
  insert_rows(*connection, "VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}});

  PlemaRun again = run_plema({"init", "--db", db});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM MCN"), 2);
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM VSV"), 1);
}

// The plan SQLite makes for a statement, its lines joined.
std::string query_plan(hostapp::Connection& db, const std::string& sql) {
  auto rows = db.query("EXPLAIN QUERY PLAN " + sql);
  std::string plan;
  while (rows->next() == hostapp::Rows::Step::Row) plan += std::string(rows->text(3)) + "\n";
  return plan;
}

// SQLite counts a table by walking its narrowest b-tree: init gives MCN one
// that holds only the rows' ids, on a database made before it had one too,
// and the export's statement still reads the movements by the export's index.
TEST(PlemaInit, CountOfMovementsReadsTheNarrowIndexAlsoOnAnOlderDatabase) {
  TempDir dir;
  const std::string db = dir.file("old.db");
  {
    auto connection = hostapp::connect(db, /*create=*/true);
    connection->execute(
        "CREATE TABLE MCN (COMPROBANTE TEXT, DOCUMENTO TEXT, COD_CONTABLE TEXT, NOMBRE TEXT, DCTCMP TEXT, "
        "TERCERO TEXT, NIT TEXT, N_FACTURA TEXT, COSTO TEXT, VALOR REAL, TIPO TEXT, ANO_N TEXT, MES_N TEXT, "
        "PERIODO_N TEXT, CCOSTO TEXT, PROYECTO TEXT)");
    connection->execute(
        "CREATE INDEX MCN_EXPORT ON MCN (ANO_N, MES_N, COMPROBANTE, DOCUMENTO, COD_CONTABLE, CCOSTO, TIPO, NIT)");
    insert_rows(*connection, "MCN", {"COMPROBANTE", "ANO_N", "MES_N"},
                {{"206", "2026", "11"}, {"206", "2026", "12"}, {std::nullopt, std::nullopt, std::nullopt}});
  }
  PlemaRun r = run_plema({"init", "--db", db});
  ASSERT_EQ(r.status, 0) << r.output;
  auto connection = hostapp::connect(db);
  EXPECT_NE(query_plan(*connection, "SELECT COUNT(*) FROM MCN").find("COVERING INDEX MCN_COUNT"),
            std::string::npos);
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM MCN"), 3);
  const std::string export_plan = query_plan(
      *connection,
      "SELECT * FROM MCN WHERE MCN.ANO_N = '2026' AND MCN.MES_N = '11' AND MCN.COMPROBANTE = '206' ORDER BY "
      "MCN.COMPROBANTE,MCN.DOCUMENTO,MCN.COD_CONTABLE,MCN.CCOSTO,MCN.TIPO,MCN.NIT");
  EXPECT_NE(export_plan.find("USING INDEX MCN_EXPORT"), std::string::npos) << export_plan;
  EXPECT_EQ(export_plan.find("TEMP B-TREE"), std::string::npos) << export_plan;
  insert_rows(*connection, "MCN", {"COMPROBANTE"}, {{"207"}});
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM MCN"), 4);
}

std::string journal_mode(const std::string& db) {
  auto connection = hostapp::connect(db);   // outlives its rows
  auto rows = connection->query("PRAGMA journal_mode");
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return std::string(rows->text(0));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr const char* kSwitchHint = "PRAGMA journal_mode=WAL";

// A database plema makes is in WAL mode, whichever command makes it, and is
// told nothing about modes.
TEST(PlemaInit, DatabaseItMakesIsInWalMode) {
  const std::vector<std::string> commands[] = {{"init"}, {"demo", "--rows", "100"}};
  for (const std::vector<std::string>& command : commands) {
    TempDir dir;
    const std::string db = dir.file("new.db");
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--db", db});
    PlemaRun r = run_plema(args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(journal_mode(db), "wal") << command[0];
    EXPECT_EQ(r.err.find(kSwitchHint), std::string::npos) << r.err;
  }
}

// A database that holds tables in rollback mode keeps its mode: the user is
// told once how to switch and why, and told nothing once it is in WAL mode.
TEST(PlemaInit, RollbackDatabaseKeepsItsModeAndIsToldOnceHowToSwitch) {
  TempDir dir;
  const std::string db = dir.file("old.db");
  {
    auto connection = hostapp::connect(db, /*create=*/true);
    connection->execute("CREATE TABLE NOTES (T TEXT)");
  }
  ASSERT_EQ(journal_mode(db), "delete");
  PlemaRun r = run_plema({"init", "--db", db});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(journal_mode(db), "delete");
  EXPECT_EQ(occurrences(r.err, kSwitchHint), 1u) << r.err;
  EXPECT_NE(r.err.find("local file system"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
  // Once for the database, not at every init.
  PlemaRun second = run_plema({"init", "--db", db});
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.err.find(kSwitchHint), std::string::npos) << second.err;

  hostapp::connect(db)->query("PRAGMA journal_mode = WAL")->next();
  PlemaRun again = run_plema({"init", "--db", db});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.err.find(kSwitchHint), std::string::npos) << again.err;
}

TEST(PlemaInit, PathThatCannotBeADatabaseFailsNamingItAndWhy) {
  TempDir dir;
  write_file(dir.file("notes.txt"), "not a database, just notes\n");
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing/host.db"), "does not exist"},
      {dir.file("notes.txt"), "not a database"},
      {dir.path().string(), "unable to open"},   // a folder
  };
  for (const auto& [path, why] : cases) {
    PlemaRun r = run_plema({"init", "--db", path});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(why), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// SQLite takes an empty name and ":memory:" as databases that vanish when the
// command ends: a command that wrote into one would report work that is lost.
// A "file:" name is SQLite's own URI, whose parameters can do the same (and
// whose export command would not work): the plain path is asked for.
TEST(DbOption, DatabaseThatWouldNotBeKeptIsAUsageError) {
  TempDir dir;
  const std::vector<std::string> commands[] = {
      {"init"}, {"demo"}, {"export", "--year", "2026", "--month", "3", "--out", dir.file("out.txt")}};
  const std::pair<std::string, std::string> names[] = {
      {"", "give an SQLite file path"},
      {":memory:", "give an SQLite file path"},
      {"file::memory:", "give the plain path of the database file"},
      {"file:" + dir.file("x.sqlite") + "?mode=memory", "give the plain path of the database file"},
      {"file:" + dir.file("u.sqlite"), "give the plain path of the database file"},
  };
  for (const std::vector<std::string>& command : commands) {
    for (const auto& [db, says] : names) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--db", db});
      SCOPED_TRACE(command[0] + " --db '" + db + "'");
      PlemaRun r = run_plema(args);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find(says), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("usage"), std::string::npos) << r.output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.sqlite")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("u.sqlite")));
}

TEST(DbOption, TellsTheUserToRunInitForAMissingOrEmptyDatabase) {
  TempDir dir;
  std::string missing = dir.file("missing.db");
  try {
    hostapp::run::open_host_database(missing);
    FAIL() << "a missing database opened";
  } catch (const hostapp::run::UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "database not found: " + missing +
                                         " (create it with plema init --db " + missing + ")");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::string empty = dir.file("empty.db");
  hostapp::connect(empty, /*create=*/true)->execute("CREATE TABLE MCN (X TEXT)");
  try {
    hostapp::run::open_host_database(empty);
    FAIL() << "a database without the host tables opened";
  } catch (const hostapp::run::CommandFailure& e) {
    EXPECT_NE(std::string(e.what()).find("lacks the host tables CPC, CCO, WAD, VSV: run plema init --db " + empty),
              std::string::npos)
        << e.what();
  }

  std::string ready = dir.file("ready.db");
  create_host_database(ready);
  EXPECT_NE(hostapp::run::open_host_database(ready), nullptr);
}

}  // namespace
}  // namespace plema_test
