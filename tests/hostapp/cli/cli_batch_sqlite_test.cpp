// plema batch on SQLite files, and what needs no second database: the
// command line's errors, the progress on a terminal, an interrupted batch.
#include <csignal>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "hostapp/journal/journal.h"
#include "hostapp/cli/support/cli_batch_cases.h"
#include "hostapp/sample/sample_data.h"
#include "platform/linefile.h"
#include "support/file_lines.h"

namespace plema_test {
namespace {

INSTANTIATE_TEST_SUITE_P(SQLite, PlemaBatch, ::testing::Values(sqlite_database()));

class PlemaBatchSqlite : public PlemaBatch {};
INSTANTIATE_TEST_SUITE_P(SQLite, PlemaBatchSqlite, ::testing::Values(sqlite_database()));

TEST_P(PlemaBatchSqlite, WrongCommandLineIsAUsageErrorAndWritesNothing) {
  write_file(dir_.file("plain"), "x");
  const std::filesystem::path db_path(db);
  // Names the export cuts (trailing blanks) to the database's own files.
  auto beside_db = [&](const std::string& name) -> std::vector<std::string> {
    return {"batch", "--db", db, "--year", "2026", "--month", "3", "--out-dir",
            db_path.parent_path().string(), "--name", name};
  };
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
      {args({"--month", "3", "--voucher", "206", "--voucher", "207", "--name", "{voucher}/../same.txt"}),
       "would both write"},
      {beside_db(db_path.filename().string() + " "), ": it is the host database " + db},
      {beside_db(db_path.filename().string() + "-wal "), ": it is the host database's file " + db + "-wal"},
      {args({"--month", "3", "--name", std::string(250, 'n') + "{voucher}"}), "at most 254"},
      {args({"--month", "3", "--trace-dir", dir_.file("none")}), "is no folder"},
      // One job's page or trace is another job's interface file.
      {args({"--month", "3", "--voucher", "206", "--voucher", "206.html", "--name", "{voucher}", "--report-dir",
             out_dir}),
       "the page " + out_dir + "/206.html of voucher '206' of 2026-03 is the interface file of voucher '206.html'"},
      {args({"--month", "3", "--voucher", "206.trace", "--voucher", "206", "--name", "{voucher}", "--trace-dir",
             out_dir, "--set", "Visualizar DLL PLEMA=1"}),
       "the trace file " + out_dir + "/206.trace of voucher '206' of 2026-03 is the interface file of voucher "
       "'206.trace'"},
      // The periods: one --year, a month with it, a period of a year and a month.
      {args({"--year", "2027", "--month", "1"}), "--year takes one year; for periods of several years give each as --period"},
      // Beside --period, --year is no half of a period: not "--year needs --month".
      {args({"--period", "2027-01"}), "--year goes with --month; a --period carries its own year"},
      {{"batch", "--db", db, "--month", "3", "--period", "2026-12", "--out-dir", out_dir},
       "--month goes with --year; a --period carries its own month"},
      {{"batch", "--db", db, "2026", "--month", "3", "--out-dir", out_dir}, "unexpected 2026"},
      // A subfolder of the pattern that is not there, found before any job runs.
      {args({"--month", "3", "--name", "sub/{voucher}.txt"}),
       "--name sub/{voucher}.txt: the folder " + out_dir + "/sub of " + out_dir + "/sub/206.txt does not exist"},
      {{"batch", "--db", db, "--month", "3", "--out-dir", out_dir}, "--month needs --year"},
      {{"batch", "--db", db, "--out-dir", out_dir}, "no period given"},
      {{"batch", "--db", db, "--period", "2026-13", "--out-dir", out_dir}, "a period is YYYY-MM"},
      {{"batch", "--db", db, "--period", "26-12", "--out-dir", out_dir}, "a period is YYYY-MM"},
      {{"batch", "--db", db, "--period", "2026/12", "--out-dir", out_dir}, "a period is YYYY-MM"},
      {{"batch", "--db", db, "--period", "2026-", "--out-dir", out_dir}, "a period is YYYY-MM"},
      // January of two years, one name.
      {{"batch", "--db", db, "--period", "2026-01", "--period", "2027-01", "--out-dir", out_dir, "--name",
        "{month}-{voucher}.txt"},
       "2026-01 voucher 206 and 2027-01 voucher 206 would both write"},
      {{"batch", "--db", db, "--year", "2026", "--month", "3", "--out-dir", dir_.file("plain")},
       "is no folder"},
  };
  for (const Case& k : cases) {
    const PlemaRun r = run_plema(k.args);
    EXPECT_EQ(r.status, 2) << k.says << "\n" << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: plema batch [options]"), std::string::npos) << "the command's own hint: " << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(out_dir)) << k.says;
  }
  EXPECT_GT(count("SELECT COUNT(*) FROM MCN"), 0);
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

// Jobs that write files of one name in different folders, run at once,
// trace apart: each trace file holds its own job's lines only.
TEST_P(PlemaBatchSqlite, EachJobTracesIntoAFileOfItsOwn) {
  const std::string traces = dir_.file("traces");
  for (const char* folder : {"206", "207"}) std::filesystem::create_directories(out_dir + "/" + folder);
  std::filesystem::create_directories(traces);
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--jobs", "2",
                                     "--name", "{voucher}/nomina.txt", "--trace-dir", traces, "--set",
                                     "Visualizar DLL PLEMA=1"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& [mine, other] : {std::pair{"206", "207"}, std::pair{"207", "206"}}) {
    const std::string trace = read_file(traces + "/" + mine + "%2Fnomina.txt.trace");
    EXPECT_NE(trace.find(std::string("COMPROBANTE = '") + mine + "'"), std::string::npos) << mine;
    EXPECT_EQ(trace.find(std::string("COMPROBANTE = '") + other + "'"), std::string::npos) << mine;
  }
  EXPECT_FALSE(std::filesystem::exists(traces + "/nomina.txt.trace"));
}

// With the trace setting off no job would write a trace line: no trace
// file is made, and a warning says how to turn the trace on, quiet or in
// --json.
TEST_P(PlemaBatchSqlite, TraceFolderWhileTheTraceSettingIsOffWarnsAndMakesNoFile) {
  const std::string traces = dir_.file("traces");
  std::filesystem::create_directories(traces);
  const std::string warned = "--trace-dir " + traces +
                             ": no trace line is written while the setting \"Visualizar DLL PLEMA\" is 0 or missing";
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "206", "--trace-dir", traces, "--quiet"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find(warned), std::string::npos) << r.err;
  const PlemaRun j = run_plema(args({"--month", "3", "--voucher", "206", "--trace-dir", traces, "--set",
                                     "Visualizar DLL PLEMA=0", "--json", "--erase"}));
  EXPECT_EQ(j.status, 0) << j.out << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  ASSERT_EQ(doc["warnings"].size(), 1u) << j.out;
  EXPECT_EQ(doc["warnings"][0].get<std::string>().find(warned), 0u) << j.out;
  EXPECT_TRUE(std::filesystem::is_empty(traces));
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

// A signal while jobs write: every job still running ends as interrupted and
// its file keeps its earlier content; the table says of each job how it
// ended, and each file is what the table says.
TEST_P(PlemaBatchSqlite, InterruptedBatchKeepsEveryOldFileWhole) {
  const std::vector<std::string> vouchers{"401", "402", "403", "404"};
  for (const std::string& v : vouchers) {
    hostapp::SampleParameters sample;
    sample.year = "2026";
    sample.month = "06";
    sample.voucher = v;
    sample.rows = 30000;
    hostapp::load_sample(*db_, sample);
  }
  const std::string old = "old content of the file\r\n";
  auto file_of = [&](const std::string& v) { return out_dir + "/202606-" + v + "-L.txt"; };
  auto size_of = [](const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
  };
  // In WAL mode the journal takes the rows' ends while jobs still read.
  auto wal = db_->query("PRAGMA journal_mode = WAL");
  while (wal->next() == hostapp::Rows::Step::Row) {
  }
  for (auto [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    for (const std::string& v : vouchers) write_file(file_of(v), old);
    PlemaProcess p(args({"--month", "6", "--voucher", "401", "--voucher", "402", "--voucher", "403",
                         "--voucher", "404", "--jobs", "2", "--erase"}));
    // Held still while a job's file is half written: that job is running
    // when the signal comes.
    std::string writing;
    while (writing.empty() && p.running()) {
      for (const std::string& v : vouchers)
        if (size_of(platform::temporary_path(file_of(v))) > 10 * 249) writing = v;
      if (writing.empty()) continue;
      if (!p.stop()) break;
      if (size_of(platform::temporary_path(file_of(writing))) == 0) {   // published meanwhile
        writing.clear();
        p.signal(SIGCONT);
      }
    }
    ASSERT_FALSE(writing.empty()) << "the batch ended before a job could be held mid-write:\n" << p.output();
    p.signal(sig);
    p.signal(SIGCONT);
    EXPECT_EQ(p.wait(), 128 + sig) << p.output();
    const std::string said = p.output();
    EXPECT_NE(row_of(said, file_of(writing)).find(std::string("interrupted: stopped by ") + name),
              std::string::npos) << said;
    for (const std::string& v : vouchers) {
      const std::string row = row_of(said, file_of(v));
      ASSERT_FALSE(row.empty()) << "the table leaves out job " << v << ":\n" << said;
      EXPECT_FALSE(std::filesystem::exists(platform::temporary_path(file_of(v))));
      const std::string bytes = read_file(file_of(v));
      if (row.find("not started") != std::string::npos) {
        // Its journal row says so too, instead of staying unfinished.
        const auto entries = hostapp::journal::Journal(db).history({.voucher = v, .limit = 1});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].unfinished()) << row;
        EXPECT_EQ(entries[0].exit_status, 128 + sig);
        EXPECT_EQ(entries[0].outcome, std::string("not started: the batch was stopped by ") + name);
      }
      if (row.find("keeps its earlier content") != std::string::npos || row.find("not started") != std::string::npos)
        EXPECT_EQ(bytes, old) << row;
      else if (row.find("FIN DEL PROCESO") != std::string::npos || row.find("written in full") != std::string::npos) {
        EXPECT_TRUE(bytes == alone("06", v)) << row;
        // Under its name before the signal, the file is an export: its row says so.
        const auto entries = hostapp::journal::Journal(db).history({.voucher = v, .limit = 2});
        ASSERT_FALSE(entries.empty());
        const auto& e = entries[0].command == "batch" ? entries[0] : entries[1];
        EXPECT_TRUE(e.completed()) << row << ": " << e.outcome;
        EXPECT_GT(e.lines_written, 0) << row;
      }
      else
        ADD_FAILURE() << "a job that ended neither way: " << row;
    }
    EXPECT_NE(said.find("total: 4 jobs"), std::string::npos) << said;
  }
}

TEST_P(PlemaBatchSqlite, HelpListsTheOptions) {
  const PlemaRun r = run_plema({"batch", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--db", "--year", "--month", "--period", "--voucher", "--all-vouchers", "--type",
                             "--company", "--site", "--out-dir", "--name", "--jobs", "--erase",
                             "--append", "--once", "--trace-dir", "--set", "--json", "--quiet"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace plema_test
