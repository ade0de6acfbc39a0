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
               row("00000001", "5105060000", std::string(150, 'n'), "800100", "CC1", "DB", "-0.0000001"),
               row("00000001", "b5105", "lower case sorts after upper", "900", "Z", "CR", "0.005"),
               row("00000001", "B5105", "upper case", "900", " lead", "CR", "99999999999.5"),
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
// coming: the run stops with the server's reason, never as finished.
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
  EXPECT_NE(r.err.find("reading MCN failed"), std::string::npos) << r.err;
  // The server's own words, whichever of its goodbyes arrived first.
  EXPECT_TRUE(r.err.find("terminating connection") != std::string::npos ||
              r.err.find("server closed the connection") != std::string::npos)
      << r.err;
  EXPECT_NE(read_file(trace).find(" LEYENDO MCN"), std::string::npos) << "no row was read before";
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
  } cases[] = {
      {no_db, "init", "no_such_db"},
      {no_db, "demo", "no_such_db"},
      {no_db, "export", "no_such_db"},
      {"postgresql://ana:Pw9secret@no-such-host.invalid/plema", "init", "no-such-host.invalid"},
      {"postgresql://ana:Pw9secret@127.0.0.1:1/nomina", "export", "127.0.0.1"},
      {"postgresql://ana@127.0.0.1:1/nomina?password=Pw9secret", "export", "127.0.0.1"},
  };
  const std::string out = dir_.file("o.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " --db " + c.db);
    std::vector<std::string> args{c.command, "--db", c.db};
    if (std::string(c.command) == "export")
      args.insert(args.end(), {"--year", "2026", "--month", "11", "--out", out, "--erase"});
    PlemaRun r = run_plema(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.output.find("Pw9secret"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace plema_test
