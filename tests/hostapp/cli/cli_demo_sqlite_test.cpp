// plema demo on SQLite files: loads the sample period once, says how to
// export it, and the export it suggests writes the lines it announced.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hostapp/cli/support/demo_export.h"
#include "support/host_db.h"
#include "hostapp/verify/verify.h"

namespace {

using plema_test::run_plema;
using plema_test::TempDir;
using Args = std::vector<std::string>;

std::string count(const std::string& db, const std::string& sql) {
  auto connection = hostapp::connect(db);
  auto rows = connection->query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return std::string(rows->text(0));
}

TEST(PlemaDemo, LoadsOnceAndRefusesToDoubleThePeriod) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  const auto first = run_plema({"demo", "--db", db, "--rows", "1200"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("2026-11"), std::string::npos) << first.out;

  const auto again = run_plema({"demo", "--db", db});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("already holds 1200 movements of voucher 206 in 2026-11"), std::string::npos)
      << again.err;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN"), "1200");
}

// Periods, vouchers and a company added to a database that holds the demo
// already: each loaded once with its periods, the settings kept, and the
// export printed for each names what differs from the settings.
TEST(PlemaDemo, AddsPeriodsVouchersAndACompanyToAnExistingDatabase) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "100"}).status, 0);
  const auto more = run_plema({"demo", "--db", db, "--rows", "100", "--period", "2026-12", "--period", "2027-1",
                               "--voucher", "206", "--voucher", "PRV", "--company", "02"});
  ASSERT_EQ(more.status, 0) << more.err;
  for (const char* key : {"2026-12-206", "2026-12-PRV", "2027-01-206", "2027-01-PRV", "2026-11-206"})
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM MCN WHERE ANO_N || '-' || MES_N || '-' || COMPROBANTE = '") +
                            key + "'"),
              "100")
        << key;
  // Company 02 has the periods of both years the loads fall in; 01 keeps its own.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CPC WHERE CIA = '02'"), "36");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CPC WHERE CIA = '01'"), "24");
  EXPECT_EQ(count(db, "SELECT VALOR FROM VSV WHERE NOMBRE = 'CIAUSR'"), "01");
  EXPECT_NE(more.out.find("--year 2027 --month 01 --voucher PRV --company 02 --out "), std::string::npos) << more.out;

  // Each printed export runs as printed.
  std::size_t exports = 0;
  for (std::size_t at = more.out.find("plema export "); at != std::string::npos;
       at = more.out.find("plema export ", at + 1), ++exports) {
    const std::string line = more.out.substr(at, more.out.find('\n', at) - at);
    Args words;
    std::istringstream in(line.substr(std::string("plema ").size()));
    for (std::string w; in >> w;) words.push_back(w);
    const auto exported = run_plema(words);
    EXPECT_EQ(exported.status, 0) << line << "\n" << exported.err;
  }
  EXPECT_EQ(exports, 4u) << more.out;
}

// What is there already is named and left; the rest is loaded all the same.
TEST(PlemaDemo, RefusesOnlyWhatIsThereAlready) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "100"}).status, 0);
  const auto again = run_plema({"demo", "--db", db, "--rows", "200", "--period", "2026-11", "--period", "2026-12"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.err.starts_with("plema demo: the database already holds 100 movements of voucher 206 in "
                                    "2026-11"))
      << again.err;
  EXPECT_EQ(again.err.find("2026-12"), std::string::npos) << again.err;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN WHERE MES_N = '11'"), "100");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN WHERE MES_N = '12'"), "200");
}

// An export of a period the company lacks names the command that adds it,
// and that command, run as named, makes the export work.
TEST(PlemaDemo, AMissingPeriodNamesTheDemoThatAddsIt) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "100"}).status, 0);
  const Args exporting{"export", "--db", db, "--year", "2028", "--month", "02", "--out", dir.file("f.txt")};
  const auto missing = run_plema(exporting);
  EXPECT_EQ(missing.status, 1);
  const std::string named = "plema demo --period 2028-02 --company 01";
  EXPECT_TRUE(missing.err.starts_with("plema export: period 2028-02 not found for company '01' (table CPC)"))
      << missing.err;
  EXPECT_NE(missing.err.find(named), std::string::npos) << missing.err;
  ASSERT_EQ(run_plema({"demo", "--db", db, "--rows", "100", "--period", "2028-02", "--company", "01"}).status, 0);
  const auto found = run_plema(exporting);
  EXPECT_EQ(found.status, 0) << found.err;
}

TEST(PlemaDemo, BadCommandLinesSayWhatIsWrong) {
  TempDir dir;
  const std::string a = dir.file("a.db");
  struct Case {
    Args args;
    int status;
    std::string says;   // on standard error, or on standard output for --help
  };
  const Case cases[] = {
      {{"demo"}, 2, "--db is required"},
      {{"demo", "--db", a, "--rows", "0"}, 2, "--rows"},
      {{"demo", "--db", a, "--rows", "many"}, 2, "--rows"},
      {{"demo", "--db", a, "--year", "2026"}, 2, "--year"},
      {{"demo", "--db", a, "--period", "2026-13"}, 2, "a period is YYYY-MM"},
      {{"demo", "--db", a, "--voucher", " "}, 2, "must not be blank"},
      {{"demo", "--db", a, "--voucher", "1234567"}, 2, "has 7 characters"},
      {{"demo", "--db", dir.file("missing/a.db")}, 1, "existing folder"},
      {{"demo", "--help"}, 0, "--rows"},
  };
  for (const Case& c : cases) {
    const auto run = run_plema(c.args);
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.args.back() << "\n" << said;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(PlemaDemo, SuggestedExportWritesTheAnnouncedLines) {
  TempDir dir;
  // A name the shell must be given in quotes.
  const std::string db = dir.file("payroll 'demo'.db");
  const auto r = plema_test::demo_and_export({"demo", "--db", db}, dir.file("plema.txt"));
  ASSERT_EQ(r.demo.status, 0) << r.demo.err;
  EXPECT_EQ(r.suggested, "export --db '" + dir.file("payroll '\\''demo'\\''.db") +
                             "' --year 2026 --month 11 --out " + dir.file("plema.txt") + " --erase");
  EXPECT_EQ(r.exported.status, 0) << r.exported.err;
  EXPECT_TRUE(r.exported.err.starts_with("FIN DEL PROCESO\n")) << r.exported.err;
  EXPECT_GT(r.lines, 0u);
  EXPECT_EQ(static_cast<long>(r.lines), r.announced_lines);
  EXPECT_EQ(r.malformed_lines, 0u);
}

// A large load shows its progress on a terminal, and only there.
TEST(PlemaDemo, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  const auto terminal = plema_test::run_plema_on_terminal({"demo", "--db", dir.file("t.db"), "--rows", "20000"});
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("\r["), std::string::npos) << terminal.out;
  // The bar is cleared before the report, which starts on a line of its own.
  EXPECT_NE(terminal.out.find("\r\033[KSample payroll loaded"), std::string::npos) << terminal.out;
  const auto piped = run_plema({"demo", "--db", dir.file("p.db"), "--rows", "20000"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}

// The sample ends every document on a whole employee, so the file of its
// suggested export balances in every part, whatever the size asked for.
TEST(PlemaDemo, EveryPartOfTheExportedFileBalancesForAnySize) {
  for (const char* rows : {"10", "101", "4999", "5001"}) {
    TempDir dir;
    const std::string out = dir.file("plema.txt");
    const auto r = plema_test::demo_and_export({"demo", "--db", dir.file("d.db"), "--rows", rows}, out);
    ASSERT_EQ(r.demo.status, 0) << r.demo.err;
    ASSERT_EQ(r.exported.status, 0) << r.exported.err;
    const auto report = hostapp::verify_file(out);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->sound()) << rows;
    EXPECT_GT(report->totals.detail_lines, 0u) << rows;
    EXPECT_EQ(report->unbalanced_parts, 0u) << rows << " rows";
    EXPECT_EQ(report->totals.debits, report->totals.credits) << rows << " rows";
  }
}

}  // namespace
