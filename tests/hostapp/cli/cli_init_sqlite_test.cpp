// plema init, and the checks that every command makes on --db.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "support/host_db.h"

namespace {

using plema_test::TempDir;

struct Result {
  int status;
  std::string output;   // standard output and standard error
};

Result plema(const std::string& args) {
  std::string command = std::string(PLEMA_BIN_DIR) + "/plema " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, {}};
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) result.output.append(chunk, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

double count(hostapp::Connection& db, const std::string& sql) {
  auto rows = db.query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return rows->real(0);
}

TEST(PlemaInit, CreatesTheTablesAndIndexAndKeepsRowsWhenRunAgain) {
  TempDir dir;
  std::string db = dir.file("host.db");
  Result first = plema("init --db " + db);
  ASSERT_EQ(first.status, 0) << first.output;
  auto connection = hostapp::connect(db);
  EXPECT_TRUE(hostapp::has_schema(*connection));
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'MCN_EXPORT'"), 1);
  plema_test::insert_rows(*connection, "MCN", {"COMPROBANTE"}, {{"206"}, {"207"}});
  plema_test::insert_rows(*connection, "VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}});

  Result again = plema("init --db " + db);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM MCN"), 2);
  EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM VSV"), 1);
}

TEST(PlemaInit, PathThatCannotBeADatabaseFailsNamingItAndWhy) {
  TempDir dir;
  std::ofstream(dir.file("notes.txt")) << "not a database, just notes\n";
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing/host.db"), "does not exist"},
      {dir.file("notes.txt"), "not a database"},
      {dir.path().string(), "unable to open"},   // a folder
  };
  for (const auto& [path, why] : cases) {
    Result r = plema("init --db " + path);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(why), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(PlemaInit, ServerPasswordNeverShows) {
  Result r = plema("init --db postgresql://ana:TopSecret9@no-such-host.invalid/plema");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.find("TopSecret9"), std::string::npos) << r.output;
}

// SQLite takes an empty name and ":memory:" as databases that vanish when the
// command ends: a command that wrote into one would report work that is lost.
TEST(DbOption, DatabaseThatWouldNotBeKeptIsAUsageError) {
  TempDir dir;
  const std::string commands[] = {"init", "demo", "export --year 2026 --month 3 --out " + dir.file("out.txt")};
  for (const std::string& command : commands) {
    for (const char* db : {"''", ":memory:"}) {
      std::string args = command + " --db " + db;
      SCOPED_TRACE(args);
      Result r = plema(args);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find("give an SQLite file path"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("usage"), std::string::npos) << r.output;
    }
  }
}

TEST(DbOption, TellsTheUserToRunInitForAMissingOrEmptyDatabase) {
  TempDir dir;
  std::string missing = dir.file("missing.db");
  try {
    hostapp::cli::open_host_database(missing);
    FAIL() << "a missing database opened";
  } catch (const hostapp::cli::UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "database not found: " + missing +
                                         " (create it with plema init --db " + missing + ")");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::string empty = dir.file("empty.db");
  hostapp::connect(empty, /*create=*/true)->execute("CREATE TABLE MCN (X TEXT)");
  try {
    hostapp::cli::open_host_database(empty);
    FAIL() << "a database without the host tables opened";
  } catch (const hostapp::cli::CommandFailure& e) {
    EXPECT_NE(std::string(e.what()).find("lacks the host tables CPC, CCO, WAD, VSV: run plema init --db " + empty),
              std::string::npos)
        << e.what();
  }

  std::string ready = dir.file("ready.db");
  plema_test::create_host_database(ready);
  EXPECT_NE(hostapp::cli::open_host_database(ready), nullptr);
}

}  // namespace
