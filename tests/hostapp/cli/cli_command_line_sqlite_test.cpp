// The command line's habits, through the real program: options belong after
// the command, the last of a single-value option wins, --quiet is silent on
// a good run, --out - is standard output, PLEMA_DB gives --db, and
// --version names the program and the libraries it runs with; a signal in
// the process's first moment still ends it with its line.
#include <sqlite3.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_export_cases.h"

namespace plema_test {
namespace {

class CommandLine : public PlemaExport {};
INSTANTIATE_TEST_SUITE_P(SQLite, CommandLine, ::testing::Values(sqlite_database()));

// The environment variable for one scope, as it was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.empty())
      unsetenv(name_);
    else
      setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST_P(CommandLine, OptionBeforeTheCommandIsNamedWithTheLineToType) {
  PlemaRun r = run_plema({"--db", db, "export", "--year", "2026", "--month", "3", "--out", out});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("options go after the command: plema export --db " + db +
                       " --year 2026 --month 3 --out " + out + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("usage: plema "), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  PlemaRun none = run_plema({"--db", db});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no command"), std::string::npos) << none.err;
}

// Whatever line plema prints about its command line shows a database name
// without its secret: the hint for options before the command (a --db word,
// a --db=URI word, a URI parameter, a key=value string), an unknown command,
// a refused option.
TEST(CommandLineSecrets, NoLineShowsTheDatabasePassword) {
  const std::string secret = "GlobalOptSecret1";
  const std::vector<std::string> export_tail = {"export", "--year", "2026", "--month", "11", "--out", "/nonexistent/o"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), export_tail.begin(), export_tail.end());
    return head;
  };
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {with({"--db", "postgresql://clerk:" + secret + "@127.0.0.1/big"}), "options go after the command"},
      {with({"--db=postgresql://clerk:" + secret + "@127.0.0.1/big"}), "options go after the command"},
      {with({"--db", "postgresql://127.0.0.1/big?user=clerk&password=" + secret}), "options go after the command"},
      {with({"--db", "host=127.0.0.1 password=" + secret + " dbname=big"}), "options go after the command"},
      {{"postgresql://clerk:" + secret + "@127.0.0.1/big", "export"}, "unknown command"},
      {{"export", "--db", "/nonexistent/h.db", "postgresql://clerk:" + secret + "@127.0.0.1/big", "--year", "2026", "--month", "11", "--out",
        "/nonexistent/o"},
       "postgresql://clerk@127.0.0.1/big"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    PlemaRun r = run_plema(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.output.find(secret), std::string::npos) << r.output;
  }
}

// A --db in another form of connection string is never an SQLite file name
// (plema would create a file named with the password): a usage error that
// says what it was taken for, without the secret; a path written with its
// folder is a file as ever.
TEST(CommandLineSecrets, ConnectionStringIsNoFileName) {
  TempDir dir;
  const struct {
    std::string db;
    const char* says;
  } cases[] = {
      {"host=/tmp password=KvSecretPass dbname=big", "looks like a key=value connection string"},
      {"dbname = big", "looks like a key=value connection string"},
      {"pgsql://clerk:KvSecretPass@h/big", "begins with the scheme pgsql:"},
      {"postgres:/clerk:KvSecretPass@h/big", "begins with the scheme postgres:"},
      {"jdbc:postgresql://h/big?password=KvSecretPass", "begins with the scheme jdbc:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    for (const char* command : {"init", "export"}) {
      std::vector<std::string> args{command, "--db", c.db};
      if (std::string(command) == "export") args.insert(args.end(), {"--year", "2026", "--month", "11", "--out", dir.file("o")});
      PlemaRun r = run_plema(args);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.output.find("KvSecretPass"), std::string::npos) << r.output;
      EXPECT_FALSE(std::filesystem::exists(c.db)) << "a file was made under the name";
    }
  }
  const std::string file = dir.file("host=1.db");
  PlemaRun r = run_plema({"init", "--db", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(file));
}

// The worked example is the voucher 206 of 2026-03 of company 01; an earlier
// value of each option would select nothing or another period.
TEST_P(CommandLine, SingleValueOptionGivenTwiceTakesTheLast) {
  const std::vector<std::string> cases[] = {
      {"--month", "4", "--month", "3"},
      {"--year", "2025", "--year", "2026"},
      {"--voucher", "999", "--voucher", "206"},
      {"--company", "ZZ", "--company", "01"},
      {"--out", dir_.file("first.txt"), "--out", out},
  };
  for (const auto& twice : cases) {
    std::vector<std::string> line = args({"--erase"});
    line.insert(line.end(), twice.begin(), twice.end());
    PlemaRun r = run_plema(line);
    EXPECT_EQ(r.status, 0) << twice[0] << "\n" << r.err;
    EXPECT_EQ(lines_of(out), kWorkedExample) << twice[0];
    std::filesystem::remove(out);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("first.txt")));
}

TEST_P(CommandLine, QuietPrintsNothingAfterAGoodRunAndStillNamesAFailure) {
  balance_worked_example();   // an unbalanced part is a warning that -q keeps
  for (const char* flag : {"-q", "--quiet"}) {
    // Each run the first export of the voucher: an earlier one is a warning
    // that -q keeps.
    db_->execute("DROP TABLE IF EXISTS PLEMA_EXPORTS");
    PlemaRun piped = run_plema(args({"--erase", flag}));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "") << flag;
    // On a terminal neither the bar nor the end message shows.
    db_->execute("DROP TABLE IF EXISTS PLEMA_EXPORTS");
    PlemaRun terminal = run_plema_on_terminal(args({"--erase", flag}));
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_EQ(terminal.out, "") << flag;
    EXPECT_EQ(lines_of(out), kBalancedExample) << flag;
  }
  const std::string unreachable = dir_.file("no-such-folder/out.txt");
  PlemaRun failed = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out",
                               unreachable, "-q"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("No se pudo crear el archivo de salida " + unreachable), std::string::npos)
      << failed.err;
  PlemaRun missing = run_plema(args({"-q", "--company", "ZZ"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("period 2026-03 not found"), std::string::npos) << missing.err;
}

TEST_P(CommandLine, OutDashWritesToStandardOutput) {
  const std::filesystem::path dash = std::filesystem::current_path() / "-";
  ASSERT_FALSE(std::filesystem::exists(dash)) << "a file named - is in the way";
  balance_worked_example();   // nothing to warn of on standard error
  PlemaRun r = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out", "-",
                          "--erase", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected;
  for (const std::string& line : kBalancedExample) expected += line + "\r\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(std::filesystem::exists(dash));
}

TEST_P(CommandLine, PlemaDbGivesTheDatabaseWhenTheLineDoesNot) {
  {
    ScopedEnv env("PLEMA_DB", db);
    PlemaRun r = run_plema({"export", "--year", "2026", "--month", "3", "--out", out, "--erase"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(out), kWorkedExample);
  }
  {
    // The line wins over the environment.
    ScopedEnv env("PLEMA_DB", dir_.file("elsewhere.db"));
    PlemaRun r = run_plema(args({"--erase"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("elsewhere.db")));
  }
}

// A signal in the first moment of the process, before main() runs (raised
// by a preloaded library as the libraries start): the run still ends with
// the one line, and with --json the one object, exit 128 + the signal,
// never the default death; no file is touched.
TEST_P(CommandLine, ASignalBeforeMainEndsTheRunWithItsLineAndObject) {
  const std::string out_dir = dir_.file("batch");
  std::filesystem::create_directory(out_dir);
  const std::vector<std::string> batch{"batch", "--db", db, "--year", "2026", "--month", "3", "--out-dir", out_dir};
  struct Case {
    std::vector<std::string> args;
    int sig;
    const char* name;
    bool json;
  };
  std::vector<std::string> batch_json = batch;
  batch_json.push_back("--json");
  const Case cases[] = {{args({"--erase"}), SIGTERM, "SIGTERM", false},
                        {args({"--erase", "--json"}), SIGINT, "SIGINT", true},
                        {batch, SIGTERM, "SIGTERM", false},
                        {batch_json, SIGHUP, "SIGHUP", true},
                        {{"history", "--db", db, "--json"}, SIGTERM, "SIGTERM", true}};
  // The preloaded library is none of the sanitizer's: its runtime need not come first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ScopedEnv sanitizer("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
  const ScopedEnv preload("LD_PRELOAD", std::string(PLEMA_BIN_DIR) + "/libplema_test_early_signal.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.name + (c.json ? " --json" : ""));
    std::filesystem::remove(out);
    const ScopedEnv early("PLEMA_TEST_EARLY_SIGNAL", std::to_string(c.sig));
    const PlemaRun r = run_plema(c.args);
    EXPECT_EQ(r.status, 128 + c.sig) << r.output;
    EXPECT_NE(r.err.find(std::string("plema: stopped by ") + c.name + ": no output file was touched"),
              std::string::npos) << r.err;
    if (c.json) {
      nlohmann::json j;
      ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
      EXPECT_EQ(j["outcome"], "interrupted") << r.out;
      EXPECT_EQ(j["exit_status"], 128 + c.sig) << r.out;
      EXPECT_EQ(j["signal"], c.name) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::is_empty(out_dir));
  }
}

TEST(PlemaVersion, NamesTheProgramAndItsLibraries) {
  for (const char* flag : {"--version", "-V"}) {
    PlemaRun r = run_plema({flag});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(std::string("plema ") + PLEMA_PROJECT_VERSION + " (")) << r.out;
    EXPECT_NE(r.out.find(std::string("\nSQLite ") + sqlite3_libversion() + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nlibpq "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace plema_test
