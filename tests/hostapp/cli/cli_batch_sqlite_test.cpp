// plema batch on SQLite files, and what needs no second database: the
// command line's errors, the progress on a terminal, an interrupted batch.
#include <filesystem>

#include "hostapp/cli/support/cli_batch_cases.h"
#include "support/file_lines.h"

namespace plema_test {
namespace {

INSTANTIATE_TEST_SUITE_P(SQLite, PlemaBatch, ::testing::Values(sqlite_backend()));

class PlemaBatchSqlite : public PlemaBatch {};
INSTANTIATE_TEST_SUITE_P(SQLite, PlemaBatchSqlite, ::testing::Values(sqlite_backend()));

TEST_P(PlemaBatchSqlite, WrongCommandLineIsAUsageErrorAndWritesNothing) {
  write_file(dir_.file("plain"), "x");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {args({"--month", "3", "--voucher", "206", "--all-vouchers"}), "excludes"},
      {args({"--month", "13"}), "1 to 12"},
      {args({"--voucher", "206"}), "--month"},
      {args({"--month", "3", "--jobs", "0"}), "--jobs"},
      {args({"--month", "3", "--type", "X"}), "N, L or P"},
      {args({"--month", "3", "--name", "{year}{mes}.txt"}), "holds {mes}; the placeholders are"},
      {args({"--month", "3", "--name", "{year.txt"}), "opens no placeholder"},
      // Two jobs, one name.
      {args({"--month", "3", "--month", "4", "--name", "{voucher}.txt"}),
       "2026-03 voucher 206 and 2026-04 voucher 206 would both write"},
      {args({"--month", "3", "--voucher", "206", "--voucher", "207", "--name", "{year}{month}.txt"}),
       "would both write"},
      {args({"--month", "3", "--name", std::string(250, 'n') + "{voucher}"}), "at most 254"},
      {args({"--month", "3", "--trace-dir", dir_.file("none")}), "is no folder"},
      {{"batch", "--db", db, "--year", "2026", "--month", "3", "--out-dir", dir_.file("plain")},
       "is no folder"},
  };
  for (const Case& k : cases) {
    const PlemaRun r = run_plema(k.args);
    EXPECT_EQ(r.status, 2) << k.says << "\n" << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(out_dir)) << k.says;
  }
}

// Two names are one file only when the values are the same: a code with a
// character that is no letter or digit is written so that no other code
// can give its name.
TEST_P(PlemaBatchSqlite, VoucherCodesAreMadeSafeAndNeverShareAName) {
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "A/B", "--voucher", "A%2FB",
                                     "--voucher", ".x", "--voucher", "a b"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out_dir)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"202603-%2Ex-L.txt", "202603-A%252FB-L.txt",
                                             "202603-A%2FB-L.txt", "202603-a%20b-L.txt"}));
}

TEST_P(PlemaBatchSqlite, ProgressOnlyOnATerminal) {
  const PlemaRun t = run_plema_on_terminal(args({"--month", "3", "--month", "4", "--all-vouchers"}));
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("jobs done"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\r\033[Kperiod"), std::string::npos) << "the bar is cleared before the table";
  const PlemaRun f = run_plema(args({"--month", "3", "--month", "4", "--all-vouchers", "--erase"}));
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err.find("jobs done"), std::string::npos) << f.err;
  EXPECT_EQ(f.out.find('\r'), std::string::npos) << f.out;
  EXPECT_EQ(f.err, "") << "nothing but the table when every job finished";
}

TEST_P(PlemaBatchSqlite, HelpListsTheOptions) {
  const PlemaRun r = run_plema({"batch", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--db", "--year", "--month", "--voucher", "--all-vouchers", "--type",
                             "--company", "--site", "--out-dir", "--name", "--jobs", "--erase",
                             "--append", "--once", "--trace-dir", "--set", "--json", "--quiet"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace plema_test
