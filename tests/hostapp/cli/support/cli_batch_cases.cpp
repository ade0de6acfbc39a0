#include "hostapp/cli/support/cli_batch_cases.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/journal_hold.h"
#include "hostapp/sample/sample_data.h"
#include "support/file_lines.h"
#include "support/host_db.h"

namespace plema_test {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlemaBatch);

std::string row_of(const std::string& table, const std::string& file) {
  const std::size_t at = table.find(file + " ");
  if (at == std::string::npos) return "";
  return table.substr(at, table.find('\n', at) - at);
}

void PlemaBatch::SetUp() {
  database_ = GetParam().make();
  if (!database_) GTEST_SKIP() << GetParam().name << ": no database server to test on";
  db = database_->db();
  db_ = create_host_database(db);
  const std::pair<const char*, const char*> loads[] = {
      {"206", "03"}, {"207", "03"}, {"A/B", "03"}, {"206", "04"}, {"300", "04"}};
  std::uint64_t rows = 300;
  for (const auto& [voucher, month] : loads) {
    hostapp::SampleParameters sample;
    sample.year = "2026";
    sample.month = month;
    sample.voucher = voucher;
    sample.rows = rows;
    rows += 170;   // each job another size
    sample.groups_per_document = 15;
    sample.split_document_groups = 0;
    hostapp::load_sample(*db_, sample);
  }
  db_->execute("DELETE FROM CPC WHERE ANO = '2026' AND MES = '05'");
  std::filesystem::create_directory(out_dir);
}

void PlemaBatch::TearDown() {
  db_.reset();
  database_.reset();
}

std::vector<std::string> PlemaBatch::args(std::vector<std::string> extra) const {
  std::vector<std::string> a{"batch", "--db", db, "--year", "2026", "--out-dir", out_dir};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

std::string PlemaBatch::alone(const std::string& month, const std::string& voucher, const std::string& year) {
  const std::string file = dir_.file("alone.txt");
  std::filesystem::remove(file);
  const PlemaRun r = run_plema({"export", "--db", db, "--year", year, "--month", month, "--voucher",
                                voucher, "--out", file, "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(file);
}

long PlemaBatch::count(const std::string& sql) {
  auto rows = db_->query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return static_cast<long>(rows->real(0));
}

// Each job's file is the one a lone export writes; the names follow the
// default pattern, the voucher "A/B" made safe.
TEST_P(PlemaBatch, EveryJobWritesWhatALoneExportWrites) {
  const PlemaRun r = run_plema(args({"--month", "3", "--month", "4", "--voucher", "206", "--voucher",
                                     "207", "--voucher", "A/B", "--voucher", "300", "--jobs", "4"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct Job {
    const char *month, *voucher, *file;
    bool has_rows;
  } jobs[] = {{"03", "206", "202603-206-L.txt", true},   {"03", "207", "202603-207-L.txt", true},
              {"03", "A/B", "202603-A%2FB-L.txt", true}, {"03", "300", "202603-300-L.txt", false},
              {"04", "206", "202604-206-L.txt", true},   {"04", "207", "202604-207-L.txt", false},
              {"04", "A/B", "202604-A%2FB-L.txt", false}, {"04", "300", "202604-300-L.txt", true}};
  for (const Job& j : jobs) {
    SCOPED_TRACE(std::string(j.month) + " " + j.voucher);
    const std::string file = out_dir + "/" + j.file;
    const std::string bytes = read_file(file);
    EXPECT_EQ(bytes.empty(), !j.has_rows);
    EXPECT_TRUE(bytes == alone(j.month, j.voucher)) << "the batch's file differs from a lone export's";
    const std::string row = row_of(r.out, file);
    EXPECT_NE(row.find("FIN DEL PROCESO"), std::string::npos) << r.out;
    EXPECT_NE(row.find(" " + std::to_string(bytes.size() / 249) + " "), std::string::npos)
        << "the lines of " << file << " in: " << row;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir), {}), 8);
  EXPECT_NE(r.out.find("total: 8 jobs (8 finished)"), std::string::npos) << r.out;
  // Every job is in the journal as a finished export of the batch.
  EXPECT_EQ(count("SELECT COUNT(*) FROM PLEMA_EXPORTS WHERE COMMAND = 'batch' AND EXIT_STATUS = 0"), 8);
}

// --all-vouchers takes the vouchers of each period: not the same in March
// and in April.
TEST_P(PlemaBatch, AllVouchersAreThoseWithMovementsInEachPeriod) {
  const PlemaRun r = run_plema(args({"--month", "3", "--month", "4", "--all-vouchers", "--json"}));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out_dir)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"202603-206-L.txt", "202603-207-L.txt",
                                             "202603-A%2FB-L.txt", "202604-206-L.txt",
                                             "202604-300-L.txt"}));
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["total"]["jobs"], 5) << r.out;
  EXPECT_EQ(j["total"]["finished"], 5) << r.out;
  EXPECT_EQ(j["exit_status"], 0) << r.out;
}

// A close across the year's end in one batch: December's and January's
// periods, each job's file what a lone export of its period writes, each
// job's period in the table and in the JSON.
TEST_P(PlemaBatch, PeriodsOfTwoYearsRunInOneBatch) {
  for (const auto& [year, month, rows] : {std::tuple{"2026", "12", 200u}, std::tuple{"2027", "01", 260u}}) {
    hostapp::SampleParameters sample;
    sample.year = year;
    sample.month = month;
    sample.rows = rows;
    sample.split_document_groups = 0;
    hostapp::load_sample(*db_, sample);
  }
  const std::vector<std::string> close{"batch", "--db", db, "--out-dir", out_dir, "--period", "2026-12",
                                       "--period", "2027-1", "--erase"};
  const PlemaRun r = run_plema(close);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* period : {"2026-12", "2027-01"}) {
    const std::string file = out_dir + "/" + std::string(period).erase(4, 1) + "-206-L.txt";
    const std::size_t at = r.out.find(file + " ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t line = r.out.rfind('\n', at) + 1;
    EXPECT_EQ(r.out.substr(line, 7), period) << r.out;
    EXPECT_NE(row_of(r.out, file).find("FIN DEL PROCESO"), std::string::npos) << r.out;
  }
  std::vector<std::string> with_json = close;
  with_json.push_back("--json");
  const PlemaRun j = run_plema(with_json);
  ASSERT_EQ(j.status, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["jobs"].size(), 2u) << j.out;
  const std::pair<const char*, const char*> jobs[] = {{"2026", "12"}, {"2027", "01"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& [year, month] = jobs[i];
    SCOPED_TRACE(std::string(year) + "-" + month);
    EXPECT_EQ(doc["jobs"][i]["period"], std::string(year) + "-" + month) << j.out;
    const std::string file = out_dir + "/" + year + month + "-206-L.txt";
    EXPECT_EQ(doc["jobs"][i]["file"], file);
    const std::string bytes = read_file(file);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == alone(month, "206", year)) << "the batch's file differs from a lone export's";
  }
}

// A job whose period is missing, and one whose folder does not exist, fail;
// the others still run and are written; the status is 1.
TEST_P(PlemaBatch, FailingJobsDoNotStopTheOthers) {
  std::filesystem::create_directory(out_dir + "/206");
  // A folder where the job's file would be: the module cannot make the file.
  std::filesystem::create_directories(out_dir + "/207/202603.txt");
  std::filesystem::create_directories(out_dir + "/207/202605.txt");
  const PlemaRun r = run_plema(args({"--month", "3", "--month", "5", "--voucher", "206", "--voucher",
                                     "207", "--name", "{voucher}/{year}{month}.txt", "--jobs", "2"}));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(read_file(out_dir + "/206/202603.txt") == alone("03", "206"));
  const std::string may = row_of(r.out, out_dir + "/206/202605.txt");
  EXPECT_NE(may.find("failed: period 2026-05 not found for company '01'"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/206/202605.txt"));
  // A folder stands in the way of the file: the module says it cannot make it.
  EXPECT_NE(row_of(r.out, out_dir + "/207/202603.txt").find("failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("total: 4 jobs (1 finished, 3 failed)"), std::string::npos) << r.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM PLEMA_EXPORTS WHERE COMMAND = 'batch' AND EXIT_STATUS = 1"), 3);
}

// --once skips the jobs the journal holds as exported and says so; the
// others run. Without --once a job is exported again.
TEST_P(PlemaBatch, OnceSkipsWhatTheJournalHoldsAsExported) {
  ASSERT_EQ(run_plema(args({"--month", "3", "--voucher", "206"})).status, 0);
  const std::string file206 = out_dir + "/202603-206-L.txt";
  const std::string first = read_file(file206);
  ASSERT_FALSE(first.empty());

  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--once"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(read_file(file206) == first) << "a skipped job appended to its file";
  EXPECT_NE(row_of(r.out, file206).find("skipped: exported before"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(out_dir + "/202603-207-L.txt") == alone("03", "207"));
  EXPECT_NE(r.out.find("total: 2 jobs (1 finished, 1 skipped)"), std::string::npos) << r.out;
  // "206 " is voucher 206 to the selection, and so to the journal.
  const PlemaRun blank = run_plema(args({"--month", "3", "--voucher", "206 ", "--once"}));
  EXPECT_NE(blank.out.find("skipped: exported before"), std::string::npos) << blank.out << blank.err;

  // A failed export is no export: --once runs it again.
  const PlemaRun failed = run_plema(args({"--month", "5", "--voucher", "206", "--once"}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(run_plema(args({"--month", "5", "--voucher", "206", "--once"})).status, 1);

  ASSERT_EQ(run_plema(args({"--month", "3", "--voucher", "206"})).status, 0);
  EXPECT_EQ(read_file(file206), first + first) << "without --once the job appends again";
}

// A batch killed or signalled after its first job published its file, at
// each step from the file's last line to its row's completion, and run
// again with --append --once as a batch that failed half way is: every
// voucher is in its file exactly once. On SQLite in both journal modes
// (out of WAL mode a write waits for every reading).
TEST_P(PlemaBatch, ABatchStoppedAfterAJobPublishedAndRunAgainWithOnceExportsEachVoucherOnce) {
  struct Case {
    const char* step;
    int sig;
    const char* jobs;   // 3: the others read while the first publishes
  };
  const Case cases[] = {{"publishing", SIGKILL, "1"}, {"renamed", SIGKILL, "1"}, {"published", SIGKILL, "1"},
                        {"renamed", SIGTERM, "1"},    {"published", SIGINT, "1"},  {"renamed", SIGKILL, "3"},
                        {"published", SIGKILL, "3"},  {"published", SIGTERM, "3"}};
  const std::vector<std::string> vouchers{"206", "207", "A/B"};
  std::map<std::string, std::string> alone_bytes;
  for (const std::string& v : vouchers) alone_bytes[v] = alone("03", v);
  auto file_of = [&](const std::string& v) { return out_dir + "/202603-" + (v == "A/B" ? "A%2FB" : v) + "-L.txt"; };
  const std::vector<std::string> modes =
      db_->kind() == "sqlite" ? std::vector<std::string>{"DELETE", "WAL"} : std::vector<std::string>{""};
  auto batch = [&](const char* jobs) {
    return args({"--month", "3", "--voucher", "206", "--voucher", "207", "--voucher", "A/B", "--jobs", jobs,
                 "--append", "--once"});
  };
  for (const std::string& mode : modes) {
    if (!mode.empty()) {
      auto set = db_->query("PRAGMA journal_mode = " + mode);
      while (set->next() == hostapp::Rows::Step::Row) {
      }
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(mode + " signal " + std::to_string(c.sig) + " at " + c.step + ", jobs " + c.jobs);
      db_->execute("DELETE FROM PLEMA_EXPORTS");
      for (const std::string& v : vouchers) std::filesystem::remove(file_of(v));
      {
        StopAt stop(c.step);
        PlemaProcess stopped(batch(c.jobs));
        ASSERT_TRUE(stopped.wait_stopped()) << stopped.output();
        stopped.signal(c.sig);
        // Another job may come to a stop before the signal ends the batch.
        do {
          stopped.signal(SIGCONT);
        } while (stopped.wait_stopped());
      }
      const PlemaRun again = run_plema(batch(c.jobs));
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      for (const std::string& v : vouchers)
        EXPECT_TRUE(read_file(file_of(v)) == alone_bytes[v]) << "voucher " << v << " not exactly once:\n"
                                                             << again.out << again.err;
    }
  }
}

}  // namespace plema_test

namespace plema_test {

// What the journal says of a job's row is that job's warning, as printed:
// a repeat of an earlier export (and that the file now holds the voucher
// twice), in the table (also with -q) and in the job's JSON warnings.
TEST_P(PlemaBatch, AJobThatRepeatsAnExportSaysSo) {
  const std::string file = out_dir + "/202603-206-L.txt";
  ASSERT_EQ(run_plema(args({"--month", "3", "--voucher", "206"})).status, 0);   // export 1
  const std::string repeat = "voucher '206' of 2026-03 (company '01', type L) was exported before: export 1 ";
  const std::string twice = "appended: " + file +
                            " now holds voucher '206' of 2026-03 (company '01', type L) twice (export 1's lines "
                            "and this run's)";
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--quiet"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string row = row_of(r.out, file);
  EXPECT_NE(row.find("FIN DEL PROCESO; warning: " + repeat), std::string::npos) << r.out;
  EXPECT_NE(row.find("; warning: " + twice), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("202603-207-L.txt"), std::string::npos) << "quiet: a first export is left out\n" << r.out;
  // A long warning widens its own row, not the table's other lines.
  const std::string header = r.out.substr(0, r.out.find('\n'));
  EXPECT_LT(header.size(), 120u) << r.out;

  // Exports 2 and 3 were that run's; 206 is repeated once more.
  const PlemaRun j = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "300", "--json"}));
  EXPECT_EQ(j.status, 0) << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  const auto& warnings = doc["jobs"][0]["warnings"];
  ASSERT_EQ(warnings.size(), 2u) << j.out;
  EXPECT_EQ(warnings[0].get<std::string>().rfind(
                "voucher '206' of 2026-03 (company '01', type L) was exported before: export 2 ", 0),
            0u) << j.out;
  EXPECT_EQ(warnings[1].get<std::string>(),
            "appended: " + file + " now holds voucher '206' of 2026-03 (company '01', type L) three times "
            "(export 2's lines and this run's)") << j.out;
  EXPECT_EQ(doc["jobs"][1]["warnings"], nlohmann::json::array({"no movements"})) << j.out;
}

// A journal that takes no row: the warning is printed once for the batch,
// every job goes on and carries it among its warnings in the table and the
// JSON, and the batch's own "warnings" hold it.
TEST_P(PlemaBatch, AJournalThatRefusesItsRowsIsEachJobsWarning) {
  ASSERT_EQ(run_plema({"init", "--db", db}).status, 0);
  refuse_journal_rows(*db_);
  const std::string warned = "the export of each job is not recorded in the journal of exports: ";
  auto is_warned = [&](const std::string& w) {
    return w.rfind(warned, 0) == 0 && w.find("the journal is read-only here") != std::string::npos;
  };
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--quiet"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("warning: " + warned), r.err.rfind("warning: " + warned)) << "printed once: " << r.err;
  EXPECT_NE(r.err.find("warning: " + warned), std::string::npos) << r.err;
  for (const char* voucher : {"206", "207"})
    EXPECT_NE(row_of(r.out, out_dir + "/202603-" + voucher + "-L.txt").find("FIN DEL PROCESO; warning: " + warned),
              std::string::npos) << r.out;

  const PlemaRun j = run_plema(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--json", "--erase"}));
  EXPECT_EQ(j.status, 0) << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  ASSERT_EQ(doc["warnings"].size(), 1u) << j.out;
  EXPECT_TRUE(is_warned(doc["warnings"][0])) << j.out;
  for (const auto& job : doc["jobs"]) {
    EXPECT_EQ(job["outcome"], "finished") << j.out;
    ASSERT_EQ(job["warnings"].size(), 1u) << j.out;
    EXPECT_TRUE(is_warned(job["warnings"][0])) << j.out;
  }
}

}  // namespace plema_test

namespace plema_test {

// Each job reads the settings the batch was made ready with again in its own
// state, as plema export does: the company changed while the first job
// publishes stops the second with what changed, and its file is not made.
TEST_P(PlemaBatch, EachJobReadsTheBatchsSettingsAgainInItsOwnState) {
  const std::string second = out_dir + "/202603-207-L.txt";
  PlemaRun r;
  {
    StopAt stop("published");
    PlemaProcess batch(args({"--month", "3", "--voucher", "206", "--voucher", "207", "--jobs", "1"}));
    ASSERT_TRUE(batch.wait_stopped()) << batch.output();
    db_->execute("UPDATE VSV SET VALOR = '02' WHERE NOMBRE = 'CIAUSR'");
    // A second job that went on unchecked would stop at its publication too.
    do {
      batch.signal(SIGCONT);
    } while (batch.wait_stopped());
    r = batch.finish();
  }
  db_->execute("UPDATE VSV SET VALOR = '01' WHERE NOMBRE = 'CIAUSR'");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(row_of(r.out, out_dir + "/202603-206-L.txt").find("FIN DEL PROCESO"), std::string::npos) << r.out;
  EXPECT_NE(row_of(r.out, second).find("failed"), std::string::npos) << r.out;
  EXPECT_NE(row_of(r.out, second).find("the host setting CIAUSR in table VSV was '01' when read and is '02' now"),
            std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(second)) << r.out;
}

}  // namespace plema_test

namespace plema_test {

// A signal ends a batch whose job's row waits for the database (a reader
// holds an SQLite file out of WAL mode, a session holds the table locked on
// a server) at once, with its table: the job is interrupted, its file not
// made. The hold lasts until the batch has ended.
TEST_P(PlemaBatch, ASignalEndsABatchWhoseRowWaitsForTheDatabase) {
  ASSERT_EQ(run_plema({"init", "--db", db}).status, 0);
  const bool postgresql = db_->kind() == "postgresql";
  if (!postgresql) {
    auto set = db_->query("PRAGMA journal_mode = DELETE");
    while (set->next() == hostapp::Rows::Step::Row) {
    }
  }
  StopAt step("renaming");
  PlemaProcess batch(args({"--month", "3", "--voucher", "206", "--jobs", "1"}));
  ASSERT_TRUE(batch.wait_stopped()) << batch.output();
  {
    JournalHold hold(db);
    batch.signal(SIGCONT);
    ASSERT_TRUE(hold.waited_for_by(batch)) << batch.output();
    batch.signal(SIGTERM);
    ASSERT_TRUE(ends_by_itself(batch)) << "the batch still waits for its journal after 10 s: " << batch.output();
  }
  const PlemaRun r = batch.finish();
  EXPECT_EQ(r.status, 143) << r.out << r.err;
  EXPECT_NE(row_of(r.out, out_dir + "/202603-206-L.txt").find("interrupted: stopped by SIGTERM"), std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/202603-206-L.txt")) << r.out;
}

}  // namespace plema_test
