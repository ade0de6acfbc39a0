// plema export on a PostgreSQL server: the cases of every database, the same
// files to the byte as from SQLite, and a server that goes away mid-run.
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "hostapp/db/drivers.h"
#include "hostapp/cli/support/cli_export_cases.h"
#include "support/pg_schema.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, PlemaExport, ::testing::Values(postgresql_database()));

namespace {

using hostapp::Rows;

class PlemaExportOnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test_server();
    if (!server) GTEST_SKIP() << "PLEMA_TEST_PG is unset: no PostgreSQL server to test on";
    schema_.emplace(*server);
  }

  // plema export of the sample period, every step traced.
  static std::vector<std::string> export_args(const std::string& db, const std::string& out,
                                              const std::string& trace) {
    return {"export", "--db", db, "--year", "2026", "--month", "11", "--out", out, "--erase",
            "--trace-file", trace, "--set", "Visualizar DLL PLEMA=1", "--quiet"};
  }

  std::optional<PgSchema> schema_;
  TempDir dir_;
};

// Movements that test the edges of reading: texts beyond the buffers, texts
// outside Windows-1252, trailing and leading blanks, case and accents in the
// sort keys, NULLs, amounts that round or do not fit.
void add_awkward_movements(hostapp::Connection& db) {
  std::vector<std::string> columns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE",
                                   "DCTCMP",      "NIT",       "COSTO",        "CCOSTO",
                                   "TIPO",        "VALOR",     "ANO_N",        "MES_N",
                                   "PERIODO_N",   "PROYECTO"};
  auto row = [](Value doc, Value account, Value nombre, Value nit, Value ccosto, Value tipo,
                Value valor) -> Row {
    return {"206", doc, account, nombre, "0042", nit, ccosto, ccosto, tipo, valor, "2026", "11", "01",
            "PRY1"};
  };
  insert_rows(db, "MCN", columns,
              {row("00000001", "5105060000", "Jos\xC3\xA9 Mu\xC3\xB1oz \xE2\x82\xAC \xCE\xA9", "800101", "CC1 ", "DB", "1234.565"),
               // What the document's credits exceed its debits by: it balances.
               row("00000001", "5999999999", "balance", "800100", "CC1", "DB", "9999998806"),
               row("00000001", "5105060000", std::string(150, 'n'), "800100", "CC1", "DB", "-0.0000001"),
               row("00000001", "b5105", "lower case sorts after upper", "900", "Z", "CR", "0.005"),
               row("00000001", "B5105", "upper case", "900", " lead", "CR", "9999999999.4"),
               row("00000001", "\xC3\x81" "ccent", std::nullopt, std::nullopt, std::nullopt, "DB", std::nullopt),
               row("00000001", std::string(40, '7'), "cut account", "123456789012345", "CC1", "DB", "-42.4")});
}

TEST_F(PlemaExportOnPostgres, SameDatabaseGivesTheSameFilesToTheByte) {
  std::string sqlite = dir_.file("host.db");
  for (const std::string& db : {sqlite, schema_->uri()}) {
    PlemaRun demo = run_plema({"demo", "--db", db, "--rows", "3000"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    add_awkward_movements(*hostapp::connect(db));
  }
  std::string files[2][2];
  int i = 0;
  for (const std::string& db : {sqlite, schema_->uri()}) {
    std::string out = dir_.file("out" + std::to_string(i)), trace = dir_.file("trace" + std::to_string(i));
    PlemaRun r = run_plema(export_args(db, out, trace));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");   // --quiet: nothing after a good run
    files[i][0] = read_file(out);
    files[i][1] = read_file(trace);
    ++i;
  }
  EXPECT_GT(files[0][0].size(), 900u * 249) << "the sample should split a document";
  for (const char* awkward : {"Jos\xE9 Mu\xF1oz \x80 ?", "lower case sorts after upper", "cut account"})
    EXPECT_NE(files[0][0].find(awkward), std::string::npos) << awkward << ": not in the file";
  EXPECT_TRUE(files[0][0] == files[1][0]) << "the interface files differ";
  EXPECT_TRUE(files[0][1] == files[1][1]) << "the trace files differ";
}

// The export's sessions end while it waits for a cost centre, rows still
// coming: the run stops at that lookup with the server's reason, never as
// finished, and never as a cost centre that is not there.
TEST_F(PlemaExportOnPostgres, ServerGoneMidRunStopsWithoutTheEndMessage) {
  std::string name = schema_->name();
  std::string db = with_parameter(schema_->uri(), "application_name=" + name);
  PlemaRun demo = run_plema({"demo", "--db", db, "--rows", "50000"});
  ASSERT_EQ(demo.status, 0) << demo.err;

  auto holder = hostapp::connect_postgresql(schema_->uri());
  holder->begin();
  holder->execute("LOCK TABLE CCO IN ACCESS EXCLUSIVE MODE");
  std::string out = dir_.file("out.txt"), trace = dir_.file("trace.txt");
  auto run = std::async(std::launch::async, [&] { return run_plema(export_args(db, out, trace)); });

  auto watcher = hostapp::connect_postgresql(schema_->uri());
  auto waiting = [&] {
    auto rows = watcher->query(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1 AND wait_event_type = 'Lock'",
        {name});
    return rows->next() == Rows::Step::Row && rows->real(0) > 0;
  };
  bool blocked = false;
  for (int i = 0; i < 3000 && !(blocked = waiting()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  watcher->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1",
                 {name});
  holder->execute("ROLLBACK");
  PlemaRun r = run.get();
  ASSERT_TRUE(blocked) << "the export never waited for the cost centres";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("reading CCO by key failed"), std::string::npos) << r.err;
  // The server's own words, whichever of its goodbyes arrived first.
  EXPECT_TRUE(r.err.find("terminating connection") != std::string::npos ||
              r.err.find("server closed the connection") != std::string::npos)
      << r.err;
  EXPECT_NE(read_file(trace).find(" LEYENDO MCN"), std::string::npos) << "no row was read before";
}

// A lookup the server fails (here: the table is locked beyond the URI's
// lock_timeout) stops the run with the server's reason and the table's name;
// it is never a cost centre or a period that is not there.
TEST_F(PlemaExportOnPostgres, LookupThatFailsStopsTheRun) {
  std::string db = with_parameter(*test_server(), "options=-csearch_path%3D" + schema_->name() +
                                                      "%20-clock_timeout%3D300ms");
  PlemaRun demo = run_plema({"demo", "--db", db, "--rows", "300"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  for (const char* table : {"CCO", "CPC"}) {
    SCOPED_TRACE(table);
    auto holder = hostapp::connect(schema_->uri());
    holder->begin();
    holder->execute(std::string("LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE");
    std::string out = dir_.file(std::string("out-") + table), trace = dir_.file(std::string("trace-") + table);
    PlemaRun r = run_plema(export_args(db, out, trace));
    holder->execute("ROLLBACK");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("reading ") + table + " by key failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lock timeout"), std::string::npos) << r.err;
  }
}

// A setting that cannot be read (VSV locked beyond the lock_timeout) is no
// empty setting: the run fails naming the setting, the table and the
// server's reason, and writes no file; the host's own settings and the
// module's trace setting alike.
TEST_F(PlemaExportOnPostgres, SettingThatCannotBeReadFailsTheRun) {
  std::string db = with_parameter(*test_server(), "options=-csearch_path%3D" + schema_->name() +
                                                      "%20-clock_timeout%3D300ms");
  ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "50"}).status, 0);
  auto holder = hostapp::connect(schema_->uri());
  holder->begin();
  holder->execute("LOCK TABLE VSV IN ACCESS EXCLUSIVE MODE");
  const std::string out = dir_.file("out.txt");
  const std::vector<std::string> base = {"export", "--db", db, "--year", "2026", "--month", "11", "--out", out, "--erase"};
  const struct {
    std::vector<std::string> extra;
    const char* setting;
  } cases[] = {
      {{}, "CIAUSR"},
      {{"--company", "01", "--site", "1000"}, "Visualizar DLL PLEMA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    PlemaRun r = run_plema(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("reading the host setting ") + c.setting + " from table VSV failed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("lock timeout"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  holder->execute("ROLLBACK");
}

// NULL in any sort key sorts before every value on both databases, so the
// files are the same to the byte: a movement without a document comes first
// (and, its document being blank like the one before the first, without a
// header), and within a document the row with NULL in the account, the cost
// centre, the movement type or the third party comes before its neighbours.
TEST_F(PlemaExportOnPostgres, NullSortKeysGiveTheSameFileOnBothDatabases) {
  std::vector<std::string> columns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT",
                                   "COSTO",       "CCOSTO",    "TIPO",         "VALOR",  "ANO_N",  "MES_N",
                                   "PERIODO_N"};
  auto row = [](Value doc, Value account, const char* nombre, Value nit, Value ccosto, Value tipo) -> Row {
    return {"206", doc, account, nombre, "17", nit, "C1", ccosto, tipo, "10", "2026", "11", "01"};
  };
  // Stored in an order unlike the file's.
  const std::vector<Row> rows = {
      row("101", "5105", "completo", "800", "C1", "DB"),
      row("101", "5105", "sin tercero", std::nullopt, "C1", "DB"),
      row("101", "5105", "sin tipo", "800", "C1", std::nullopt),
      row("101", "5105", "sin centro", "800", std::nullopt, "DB"),
      row("101", std::nullopt, "sin cuenta", "800", "C1", "DB"),
      row(std::nullopt, "5105", "sin documento", "800", "C1", "DB"),
  };
  std::string files[2];
  int i = 0;
  for (const std::string& db : {dir_.file("host.db"), schema_->uri()}) {
    auto c = create_host_database(db);
    insert_rows(*c, "VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}, {"IDSEDE", "1000"}});
    insert_rows(*c, "CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", "2026-11-30"}});
    insert_rows(*c, "CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "D1"}});
    insert_rows(*c, "MCN", columns, rows);
    std::string out = dir_.file("out" + std::to_string(i)), trace = dir_.file("trace" + std::to_string(i));
    PlemaRun r = run_plema(export_args(db, out, trace));
    ASSERT_EQ(r.status, 0) << r.err;
    files[i++] = read_file(out);
  }
  std::vector<std::string> lines;   // "H", or the name of a detail line
  for (std::size_t at = 0; at + 249 <= files[0].size(); at += 249) {
    std::string line = files[0].substr(at, 247);
    if (line[0] == 'H') {
      lines.push_back("H");
    } else {
      std::string name = line.substr(197);
      lines.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"sin documento", "H", "sin cuenta", "sin centro", "sin tipo",
                                             "sin tercero", "completo"}));
  EXPECT_TRUE(files[0] == files[1]) << "the interface files differ";
}

TEST_F(PlemaExportOnPostgres, InitAndDemoWorkOnTheServer) {
  std::string db = schema_->uri();
  PlemaRun init = run_plema({"init", "--db", db});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(run_plema({"init", "--db", db}).status, 0) << "a second init must keep what is there";
  PlemaRun demo = run_plema({"demo", "--db", db, "--rows", "500"});
  EXPECT_EQ(demo.status, 0) << demo.err;
  auto rows = hostapp::connect(db)->query("SELECT count(*) FROM MCN");
  ASSERT_EQ(rows->next(), Rows::Step::Row);
  EXPECT_EQ(rows->real(0), 500);
}

// A database the server does not have, a host that does not resolve, a port
// where no server listens: every command fails naming the database, never
// its password, in either place a URI can hold one; nothing is written.
TEST_F(PlemaExportOnPostgres, PasswordNeverShownByTheCommands) {
  std::string no_db = schema_->uri();
  no_db.replace(no_db.find(":///"), 4, "://postgres:Pw9secret@/");
  no_db.replace(no_db.find("plema_test"), 10, "no_such_db");
  const struct {
    std::string db;
    const char* command;
    const char* named;   // what the message names the database by
    int status;          // a database that is not there is a wrong name: 2
  } cases[] = {
      {no_db, "init", "no_such_db", 2},
      {no_db, "demo", "no_such_db", 2},
      {no_db, "export", "no_such_db", 2},
      {"postgresql://ana:Pw9secret@no-such-host.invalid/plema", "init", "no-such-host.invalid", 1},
      {"postgresql://ana:Pw9secret@127.0.0.1:1/nomina", "export", "127.0.0.1", 1},
      {"postgresql://ana@127.0.0.1:1/nomina?password=Pw9secret", "export", "127.0.0.1", 1},
  };
  const std::string out = dir_.file("o.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " --db " + c.db);
    std::vector<std::string> args{c.command, "--db", c.db};
    if (std::string(c.command) == "export")
      args.insert(args.end(), {"--year", "2026", "--month", "11", "--out", out, "--erase"});
    PlemaRun r = run_plema(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.output.find("Pw9secret"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace plema_test
