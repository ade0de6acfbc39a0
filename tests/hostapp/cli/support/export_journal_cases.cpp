// The journal of exports, end to end through the real program on every
// database: the repeat check, --once, a killed run, a journal that refuses
// its rows, verify --db, --dry-run and --json.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_export_cases.h"
#include "hostapp/cli/support/journal_hold.h"
#include "hostapp/journal/journal.h"
#include "support/journal_shapes.h"

namespace plema_test {
namespace {

// The hash sha256sum (not plema) finds for a file.
std::string sha256sum(const std::string& path) {
  TempDir dir;
  const std::string to = dir.file("sum");
  const std::string command = "sha256sum '" + path + "' > '" + to + "'";
  if (std::system(command.c_str()) != 0) return "";
  return read_file(to).substr(0, 64);
}

std::vector<hostapp::journal::Entry> journal_rows(const std::string& db) {
  hostapp::journal::Journal journal(db);
  return journal.history({.limit = 0});
}

}  // namespace

TEST_P(PlemaExport, ASecondExportOfTheVoucherIsNamedAndBothAreRecorded) {
  const PlemaRun first = run_plema(args({"--erase"}));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err.find("exported before"), std::string::npos) << first.err;
  const PlemaRun second = run_plema(args({"--erase"}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("voucher '206' of 2026-03 (company '01', type L) was exported before: export 1"),
            std::string::npos) << second.err;
  EXPECT_NE(second.err.find("the same content as export 1"), std::string::npos) << second.err;

  const auto rows = journal_rows(db);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.lines_written, 7);
    EXPECT_EQ(r.documents, 2);
    EXPECT_EQ(r.debits, "100") << "30 + 40 + 30 on posting code 41";
    EXPECT_EQ(r.credits, "110") << "80 + 20 + 10 on posting code 51";
    EXPECT_EQ(r.file_sha256, sha256sum(out));
    EXPECT_EQ(r.output, std::filesystem::canonical(out).string());
  }

  // The movements change: the summary says how the totals differ.
  insert_rows(*db_, "MCN", {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "TIPO", "VALOR", "ANO_N", "MES_N",
                            "PERIODO_N", "CCOSTO", "NIT"},
              {{"206", "102", "5199990000", "DB", "5", "2026", "03", "01", "C1", "800100"}});
  const PlemaRun third = run_plema(args({"--erase"}));
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("differs from export 2: lines 8 (was 7), debits 105 (was 100)"),
            std::string::npos) << third.err;
}

TEST_P(PlemaExport, OnceRefusesAVoucherAlreadyExportedAndLeavesTheFile) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  write_file(out, "kept\r\n");
  const PlemaRun again = run_plema(args({"--erase", "--once"}));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("was exported already: export 1"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find(kFinished), std::string::npos) << again.err;
  EXPECT_EQ(read_file(out), "kept\r\n");
  // The selection reads the voucher and the company without their trailing
  // blanks: so spelt, they name the same export.
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--voucher", "206 "}, {"--company", "01 "}, {"--site", "1000  "}}) {
    SCOPED_TRACE(option + " '" + value + "'");
    const PlemaRun spelt = run_plema(args({"--erase", "--once", option, value}));
    EXPECT_EQ(spelt.status, 1) << spelt.err;
    EXPECT_NE(spelt.err.find("was exported already: export 1"), std::string::npos) << spelt.err;
    EXPECT_EQ(read_file(out), "kept\r\n");
  }
  EXPECT_EQ(journal_rows(db).size(), 1u) << "a refused run is no export";
  // Another voucher is no repeat.
  write_file(out, "");
  EXPECT_EQ(run_plema(args({"--erase", "--once", "--voucher", "207"})).status, 0);
}

TEST_P(PlemaExport, AKilledRunStaysUnfinishedAndAStoppedOneSaysWhatStoppedIt) {
  // Enough lines to fill a pipe that nobody reads: the run then waits in a
  // write, its journal row written, until a signal ends it.
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i)
    rows.push_back({"206", "105", "51" + std::to_string(10000000 + i), "DB", "1", "2026", "03", "01", "C1", "800100"});
  insert_rows(*db_, "MCN", {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "TIPO", "VALOR", "ANO_N", "MES_N",
                            "PERIODO_N", "CCOSTO", "NIT"}, rows);
  // An SQLite file outside WAL mode takes no write while the run reads, so a
  // run stopped there stays unfinished (with a warning); in WAL mode, as on
  // a server, its row is completed.
  if (db_->kind() == "sqlite") {
    auto mode = db_->query("PRAGMA journal_mode = WAL");
    while (mode->next() == hostapp::Rows::Step::Row) {
    }
  }
  struct Case {
    int sig;
    bool unfinished;
    const char* outcome;
    int status;
  };
  const Case cases[] = {{SIGKILL, true, "", -1}, {SIGTERM, false, "plema: stopped by SIGTERM", 143}};
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    const std::string fifo = dir_.file("pipe" + std::to_string(c.sig));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // there, but never reads
    ASSERT_GE(reader, 0);
    std::vector<std::string> a = args();
    *(std::find(a.begin(), a.end(), "--out") + 1) = fifo;
    PlemaProcess run(a);
    ++runs;
    // The row is written before the first movement is read.
    std::vector<hostapp::journal::Entry> seen;
    for (int i = 0; i < 2000 && seen.size() < runs; ++i) {
      try {
        seen = journal_rows(db);
      } catch (const std::exception&) {
      }
      if (seen.size() < runs) usleep(5000);
    }
    ASSERT_EQ(seen.size(), runs) << run.output();
    run.signal(c.sig);
    run.wait();
    ::close(reader);
    const auto row = journal_rows(db).front();
    EXPECT_EQ(row.unfinished(), c.unfinished) << row.outcome << run.output();
    EXPECT_EQ(row.outcome.rfind(c.outcome, 0), 0u) << row.outcome;
    EXPECT_EQ(row.exit_status, c.status);
    std::error_code ec;
    std::filesystem::remove(fifo, ec);
  }
  const PlemaRun history = run_plema({"history", "--db", db});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("(unfinished"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("stopped by SIGTERM"), std::string::npos) << history.out;
  // A run that did not end well is no export to repeat.
  const PlemaRun next = run_plema(args({"--erase"}));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("exported before"), std::string::npos) << next.err;
}

TEST_P(PlemaExport, AJournalThatRefusesItsRowsIsAWarningAndTheExportGoesOn) {
  // The table is there but takes no row, as for a role that may only read
  // it: it still tells of the earlier export.
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  refuse_journal_rows(*db_);
  const PlemaRun r = run_plema(args({"--erase"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("was exported before: export 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(kFinished), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: the export is not recorded in the journal of exports"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the journal is read-only here"), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(out).size(), 7u);
  // A quiet run still says so, and --json carries it among its warnings.
  const PlemaRun j = run_plema(args({"--erase", "--quiet", "--json"}));
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_NE(j.err.find("warning: the export is not recorded in the journal of exports"), std::string::npos)
      << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  bool carried = false;
  for (const auto& w : doc["warnings"])
    carried |= w.get<std::string>().find("the export is not recorded in the journal of exports: ") == 0 &&
               w.get<std::string>().find("the journal is read-only here") != std::string::npos;
  EXPECT_TRUE(carried) << j.out;
  EXPECT_EQ(doc["repeat_of"], 1) << j.out;
  const PlemaRun once = run_plema(args({"--erase", "--once"}));
  EXPECT_EQ(once.status, 1) << once.err;
  EXPECT_NE(once.err.find("was exported already: export 1"), std::string::npos) << once.err;
}

// A journal that keeps no row of the run (a trigger swallows the insert)
// or that has the wrong shape (a column missing) cannot answer --once:
// export and batch refuse and write nothing; without --once the export
// goes on and warns that it is not recorded.
TEST_P(PlemaExport, OnceRefusesAJournalThatSwallowsItsRowOrHasTheWrongShape) {
  const bool postgresql = db_->kind() == "postgresql";
  struct Case {
    const char* name;
    std::vector<std::string> spoil;   // statements that spoil the journal
  };
  const Case cases[] = {
      {"a trigger swallows the insert",
       postgresql ? std::vector<std::string>{"CREATE FUNCTION swallow() RETURNS trigger LANGUAGE plpgsql AS "
                                             "$$BEGIN RETURN NULL; END$$",
                                             "CREATE TRIGGER swallow BEFORE INSERT ON plema_exports FOR EACH ROW "
                                             "EXECUTE FUNCTION swallow()"}
                  : std::vector<std::string>{"CREATE TRIGGER swallow BEFORE INSERT ON PLEMA_EXPORTS "
                                             "BEGIN SELECT RAISE(IGNORE); END"}},
      {"a column is missing", {"ALTER TABLE PLEMA_EXPORTS DROP COLUMN FILE_SHA256"}},
  };
  const std::string out_dir = dir_.file("batch");
  std::filesystem::create_directory(out_dir);
  const std::vector<std::string> batch{"batch", "--db", db, "--year", "2026", "--month", "3", "--voucher", "206",
                                       "--out-dir", out_dir, "--once"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->execute("DROP TABLE IF EXISTS PLEMA_EXPORTS");
    if (postgresql) db_->execute("DROP FUNCTION IF EXISTS swallow()");
    hostapp::journal::ensure_table(*db_);
    for (const std::string& sql : c.spoil) db_->execute(sql);
    std::filesystem::remove(out);

    const PlemaRun once = run_plema(args({"--erase", "--once"}));
    EXPECT_EQ(once.status, 1) << once.err;
    EXPECT_NE(once.err.find("cannot be checked against the journal of exports"), std::string::npos) << once.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << once.err;

    const PlemaRun batched = run_plema(batch);
    EXPECT_EQ(batched.status, 1) << batched.out << batched.err;
    EXPECT_NE(batched.err.find("--once: the journal of exports cannot be read or written"), std::string::npos)
        << batched.err;
    EXPECT_TRUE(std::filesystem::is_empty(out_dir)) << batched.out;

    const PlemaRun plain = run_plema(args({"--erase"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("warning: the export is not recorded in the journal of exports"), std::string::npos)
        << plain.err;
    EXPECT_EQ(lines_of(out).size(), 7u);
  }
  db_->execute("DROP TABLE PLEMA_EXPORTS");
  hostapp::journal::ensure_table(*db_);
}

// A row that cannot take what the file is about to be (a trigger refuses
// the change right before the rename): with --once the file is not
// published, since a kill before the row's end would let the next run
// export the voucher again; without it the export goes on with a warning.
TEST_P(PlemaExport, OncePublishesNoFileItsRowCannotTell) {
  const bool postgresql = db_->kind() == "postgresql";
  hostapp::journal::ensure_table(*db_);
  if (postgresql) {
    db_->execute("CREATE FUNCTION refuse_publishing() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$BEGIN IF NEW.outcome = 'publishing' THEN RAISE EXCEPTION 'no publishing row'; END IF; "
                 "RETURN NEW; END$$");
    db_->execute("CREATE TRIGGER refuse_publishing BEFORE UPDATE ON plema_exports FOR EACH ROW "
                 "EXECUTE FUNCTION refuse_publishing()");
  } else {
    db_->execute("CREATE TRIGGER refuse_publishing BEFORE UPDATE ON PLEMA_EXPORTS WHEN NEW.OUTCOME = 'publishing' "
                 "BEGIN SELECT RAISE(ABORT, 'no publishing row'); END");
  }
  const std::string old = "kept\r\n";
  write_file(out, old);
  const PlemaRun once = run_plema(args({"--erase", "--once"}));
  EXPECT_EQ(once.status, 1) << once.err;
  EXPECT_NE(once.err.find("no publishing row"), std::string::npos) << once.err;
  EXPECT_NE(once.err.find("no se pudo registrar su publicación"), std::string::npos) << once.err;
  EXPECT_EQ(read_file(out), old);

  const std::string out_dir = dir_.file("batch");
  std::filesystem::create_directory(out_dir);
  const PlemaRun batch = run_plema({"batch", "--db", db, "--year", "2026", "--month", "3", "--voucher", "206",
                                    "--out-dir", out_dir, "--once"});
  EXPECT_EQ(batch.status, 1) << batch.out << batch.err;
  EXPECT_NE(batch.out.find("no se pudo registrar su publicación"), std::string::npos) << batch.out;
  EXPECT_TRUE(std::filesystem::is_empty(out_dir)) << batch.out;

  const PlemaRun plain = run_plema(args({"--erase"}));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("warning: the export cannot record its publication"), std::string::npos) << plain.err;
  EXPECT_EQ(lines_of(out).size(), 7u);
  db_->execute(postgresql ? "DROP TRIGGER refuse_publishing ON plema_exports" : "DROP TRIGGER refuse_publishing");
}

TEST_P(PlemaExport, VerifyWithTheDatabaseTellsTheExactFileACutOneAndAForeignOne) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const PlemaRun exact = run_plema({"verify", out, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(exact.status, 0) << exact.err;
  EXPECT_NE(exact.err.find("export 1 left exactly this file"), std::string::npos) << exact.err;

  const std::string whole = read_file(out);
  write_file(out, whole.substr(0, 3 * 249));   // three whole lines of seven
  const PlemaRun cut = run_plema({"verify", out, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("not the file that export 1 left: it left 7 lines; the file holds 3 lines"),
            std::string::npos) << cut.err;

  const std::string foreign = dir_.file("foreign.txt");
  write_file(foreign, whole.substr(249));      // sound lines, but no export left them
  const PlemaRun other = run_plema({"verify", foreign, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("no recorded export left this file"), std::string::npos) << other.err;
  write_file(out, whole);
}

TEST_P(PlemaExport, DryRunPublishesNothingAndRecordsNothing) {
  write_file(out, "");
  const auto before = std::filesystem::last_write_time(out);
  const PlemaRun dry = run_plema(args({"--erase", "--dry-run"}));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("dry run: nothing was published"), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("malformed: "), std::string::npos)
      << "the table of what the file would hold, and verify's verdict of it: a part does not balance\n"
      << dry.err;
  EXPECT_NE(dry.err.find("the ERP refuses an unbalanced document"), std::string::npos) << dry.err;
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(std::filesystem::last_write_time(out), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing but the output file in its folder";
  EXPECT_TRUE(journal_rows(db).empty());
  // Appending to a file that is not there yet starts from nothing, as the run would.
  const std::string fresh = dir_.file("new.txt");
  const PlemaRun appended = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out", fresh, "--dry-run"});
  EXPECT_EQ(appended.status, 0) << appended.err;
  EXPECT_NE(appended.err.find("malformed: "), std::string::npos) << "a part does not balance: " << appended.err;
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_P(PlemaExport, JsonSumsUpTheRunAsTheFileHoldsIt) {
  balance_worked_example();   // nothing to warn of
  const PlemaRun r = run_plema(args({"--erase", "--json", "--quiet"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "quiet: nothing on standard error";
  const auto j = nlohmann::json::parse(r.out);   // one document, nothing else
  EXPECT_EQ(j["outcome"], "finished");
  EXPECT_EQ(j["message"], kFinished);
  EXPECT_EQ(j["lines"], 8);
  EXPECT_EQ(j["bytes"], 8 * 249);
  EXPECT_EQ(j["documents"], 2);
  EXPECT_EQ(j["debits"], 110);
  EXPECT_EQ(j["credits"], 110);
  EXPECT_EQ(j["warnings"], nlohmann::json::array()) << r.out;
  EXPECT_EQ(j["journal_id"], 1);
  EXPECT_EQ(j["file_sha256"], sha256sum(out));

  const PlemaRun both = run_plema(args({"--json", "--out", "-"}));
  EXPECT_EQ(both.status, 2) << "the file and the JSON cannot share standard output";
}

TEST_P(PlemaExport, AnEmptySelectionIsNamedAndSaysWhatBecameOfTheFile) {
  // Only a file that held lines was emptied or kept; a new one holds none.
  std::ofstream(dir_.file("held.txt"), std::ios::binary) << std::string(247, ' ') << "\r\n";
  std::ofstream(dir_.file("kept.txt"), std::ios::binary) << std::string(247, ' ') << "\r\n";
  const struct {
    std::string file, mode, became;
  } cases[] = {
      {"held.txt", "--erase", "held.txt was emptied"},
      {"kept.txt", "--append", "kept.txt was left as it was"},
      {"new.txt", "--erase", "new.txt holds no line"},
      {"new2.txt", "--append", "new2.txt holds no line"},
  };
  for (const auto& c : cases) {
    const PlemaRun r = run_plema(args({c.mode, "--voucher", "20", "--out", dir_.file(c.file)}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("plema export: warning: the selection holds no movements: voucher '20' of 2026-03"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.became + "\n"), std::string::npos) << c.file << " " << c.mode << "\n" << r.err;
  }
}

}  // namespace plema_test

namespace plema_test {

TEST_P(PlemaExport, TheSummarySaysWhatTheFileHoldsBesideTheEarlierExport) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  // One amount changes: as many lines, other bytes.
  db_->execute("UPDATE MCN SET VALOR = 15 WHERE DOCUMENTO = '102'");
  const PlemaRun changed = run_plema(args({"--erase"}));
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(lines_of(out).size(), 7u);
  EXPECT_NE(changed.err.find("differs from export 1: credits 115 (was 110)"), std::string::npos)
      << changed.err;
  EXPECT_EQ(changed.err.find("the same content"), std::string::npos) << changed.err;

  const PlemaRun same = run_plema(args({"--erase"}));
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.err.find("the same content as export 2"), std::string::npos) << same.err;

  // Appended after export 3's lines, the file holds the voucher twice.
  const PlemaRun twice = run_plema(args({"--append"}));
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(lines_of(out).size(), 14u);
  EXPECT_NE(twice.err.find("appended: " + std::filesystem::canonical(out).string() +
                           " now holds voucher '206' of 2026-03 (company '01', type L) twice "
                           "(export 3's lines and this run's)"),
            std::string::npos)
      << twice.err;
  EXPECT_EQ(twice.err.find("the same content"), std::string::npos) << twice.err;
  // Appended once more, it holds the voucher three times: the count comes
  // from the journal's exports to the file, not from this run alone.
  const PlemaRun thrice = run_plema(args({"--append"}));
  ASSERT_EQ(thrice.status, 0) << thrice.err;
  EXPECT_EQ(lines_of(out).size(), 21u);
  EXPECT_NE(thrice.err.find("now holds voucher '206' of 2026-03 (company '01', type L) three times "
                            "(export 4's lines and this run's)"),
            std::string::npos)
      << thrice.err;

  // Appended to another file, nothing is there twice.
  const std::string other = dir_.file("other.txt");
  std::vector<std::string> a = args({"--append"});
  *(std::find(a.begin(), a.end(), "--out") + 1) = other;
  const PlemaRun elsewhere = run_plema(a);
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.err.find("twice"), std::string::npos) << elsewhere.err;
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
}

TEST_P(PlemaExport, AnExportOfNoLinesIsNoExportForOnce) {
  const std::vector<std::string> empty{"--erase", "--once", "--voucher", "20"};
  ASSERT_EQ(run_plema(args(empty)).status, 0);
  const PlemaRun again = run_plema(args(empty));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("exported already"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("exported before"), std::string::npos) << again.err;
}

TEST_P(PlemaExport, ADryRunSaysWhatOnceWouldDo) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::string kept = read_file(out);
  const PlemaRun dry = run_plema(args({"--erase", "--dry-run"}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("dry run: voucher '206' of 2026-03 (company '01', type L) was exported "
                         "before: export 1"),
            std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("with --once it would not be exported again"), std::string::npos) << dry.err;
  const PlemaRun once = run_plema(args({"--erase", "--dry-run", "--once"}));
  EXPECT_EQ(once.status, 1) << once.err;
  EXPECT_NE(once.err.find("was exported already: export 1"), std::string::npos) << once.err;
  EXPECT_EQ(read_file(out), kept);
  EXPECT_EQ(journal_rows(db).size(), 1u);
}

// With --json, standard output holds one JSON object for every way a run
// can end, and the object's status is the process's.
TEST_P(PlemaExport, JsonIsOneObjectForEveryOutcome) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* outcome;
    int status;
  };
  const Case cases[] = {
      {"refused by --once", {"--once"}, "refused", 1},
      {"a wrong value found after parsing", {"--out", "-"}, "usage error", 2},
      {"an option the command does not take", {"--yaer", "2026"}, "usage error", 2},
      {"a period that is not there", {"--month", "5"}, "failed", 1},
      {"a database that is not there", {"--db", dir_.file("none.db")}, "usage error", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a = args(c.extra);
    a.push_back("--json");
    const PlemaRun r = run_plema(a);
    EXPECT_EQ(r.status, c.status) << r.err;
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
    EXPECT_EQ(j["outcome"], c.outcome) << r.out;
    EXPECT_EQ(j["exit_status"], c.status) << r.out;
    EXPECT_FALSE(j["message"].get<std::string>().empty()) << r.out;
  }

  // A signal: the run held in a write to a pipe nobody reads, its row written.
  const std::string fifo = dir_.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i)
    rows.push_back({"206", "105", "51" + std::to_string(10000000 + i), "DB", "1", "2026", "03", "01", "C1", "800100"});
  insert_rows(*db_, "MCN", {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "TIPO", "VALOR", "ANO_N", "MES_N",
                            "PERIODO_N", "CCOSTO", "NIT"}, rows);
  std::vector<std::string> a = args({"--json"});
  *(std::find(a.begin(), a.end(), "--out") + 1) = fifo;
  const std::size_t rows_before = journal_rows(db).size();
  PlemaProcess run(a);
  for (int i = 0; i < 2000 && journal_rows(db).size() == rows_before; ++i) usleep(5000);
  ASSERT_EQ(journal_rows(db).size(), rows_before + 1) << run.output();
  run.signal(SIGTERM);
  const PlemaRun stopped = run.finish();
  ::close(reader);
  EXPECT_EQ(stopped.status, 143) << "signal " << run.term_signal() << ": " << stopped.err;
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(stopped.out)) << stopped.out;
  EXPECT_EQ(j["outcome"], "interrupted") << stopped.out;
  EXPECT_EQ(j["exit_status"], 143);
  EXPECT_NE(j["message"].get<std::string>().find("SIGTERM"), std::string::npos) << stopped.out;
  EXPECT_EQ(j["signal"], "SIGTERM") << stopped.out;
}

// A signal while plema history --json waits for the journal (a session
// of the test holds its table locked) ends it with the one object that
// says so, exit status 128 + the signal's number.
TEST_P(PlemaExport, ASignalEndsHistoryWithItsOneObject) {
  if (db_->kind() != "postgresql") GTEST_SKIP() << "only a server shows that a session waits for a lock";
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);   // the journal's table is there
  auto lock = hostapp::connect(db);
  lock->begin();
  lock->execute("LOCK TABLE PLEMA_EXPORTS IN ACCESS EXCLUSIVE MODE");
  PlemaProcess history({"history", "--db", db, "--json"});
  const std::string waiting =
      "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = 'plema_exports'::regclass";
  for (int i = 0; i < 3000 && count(waiting) == 0 && history.running(); ++i) usleep(10000);
  ASSERT_EQ(count(waiting), 1) << history.output();
  history.signal(SIGTERM);
  const PlemaRun r = history.finish();
  lock->commit();
  EXPECT_EQ(r.status, 143) << r.output;
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
  EXPECT_EQ(j["outcome"], "interrupted") << r.out;
  EXPECT_EQ(j["exit_status"], 143);
  EXPECT_EQ(j["signal"], "SIGTERM");
  EXPECT_EQ(j["message"], "plema history: stopped by SIGTERM before the journal was read");
  EXPECT_NE(r.err.find("plema history: stopped by SIGTERM before the journal was read\n"), std::string::npos) << r.err;
}

// Whatever a journal row holds (control bytes, a quote, a byte that is no
// UTF-8), plema history shows it escaped: the table on one line a row with
// no control byte, the JSON parsed back to the very values.
TEST_P(PlemaExport, HistoryShowsWhateverTheJournalHoldsEscaped) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const bool sqlite = db_->kind() == "sqlite";   // a server's UTF-8 text holds no stray byte
  const std::string output = sqlite ? "/tmp/n\xFF\x1B[2J.txt" : "/tmp/n\x1B[2J.txt";
  db_->execute("UPDATE PLEMA_EXPORTS SET DEBITS = $1, OS_USER = $2, HOST = $3, STARTED = $4, OUTPUT = $5",
               {"1\r2", "u\"\x1B]0;x\x07", "h\n", "2026-03-01\tX", output});
  const PlemaRun table = run_plema({"history", "--db", db});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char raw : {'\x1B', '\x07', '\r', '\t'})
    EXPECT_EQ(table.out.find(raw), std::string::npos) << "raw byte " << int(raw) << ": " << table.out;
  for (const char* shown : {"1\\x0D2", "u\"\\x1B]0;x\\x07@h\\x0A", "2026-03-01\\x09X", "\\x1B[2J.txt"})
    EXPECT_NE(table.out.find(shown), std::string::npos) << shown << " in " << table.out;

  const PlemaRun json = run_plema({"history", "--db", db, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(json.out)) << json.out;
  ASSERT_EQ(j.size(), 1u) << json.out;
  EXPECT_EQ(j[0]["debits"], "1\r2") << "not a number: kept as text";
  EXPECT_EQ(j[0]["credits"], 110);
  EXPECT_EQ(j[0]["user"], "u\"\x1B]0;x\x07");
  EXPECT_EQ(j[0]["host"], "h\n");
  EXPECT_EQ(j[0]["output"], sqlite ? "/tmp/n\xEF\xBF\xBD\x1B[2J.txt" : output) << "U+FFFD for the stray byte";
}

}  // namespace plema_test

namespace plema_test {
namespace {

// The journal modes to try a case in: SQLite's two, or the server's one.
std::vector<std::string> journal_modes(hostapp::Connection& db) {
  if (db.kind() != "sqlite") return {""};
  return {"DELETE", "WAL"};
}

void set_journal_mode(hostapp::Connection& db, const std::string& mode) {
  if (mode.empty()) return;
  auto rows = db.query("PRAGMA journal_mode = " + mode);
  while (rows->next() == hostapp::Rows::Step::Row) {
  }
}

}  // namespace

// Runs of one voucher with --once, each to a file of its own, all held
// still right before they claim it and let go together: exactly one
// exports, every other is told why it does not.
TEST_P(PlemaExport, OfRunsWithOnceAtOnceExactlyOneExports) {
  hostapp::journal::ensure_table(*db_);
  for (const std::string& mode : journal_modes(*db_)) {
    set_journal_mode(*db_, mode);
    for (std::size_t runs : {2u, 8u}) {
      SCOPED_TRACE(mode + " " + std::to_string(runs) + " at once");
      db_->execute("DELETE FROM PLEMA_EXPORTS");
      std::vector<std::unique_ptr<PlemaProcess>> p;
      std::vector<std::string> outs;
      {
        StopAt claiming("claiming");
        for (std::size_t i = 0; i < runs; ++i) {
          outs.push_back(dir_.file("once" + std::to_string(i) + ".txt"));
          std::filesystem::remove(outs.back());
          std::vector<std::string> a = args({"--erase", "--once"});
          *(std::find(a.begin(), a.end(), "--out") + 1) = outs.back();
          p.push_back(std::make_unique<PlemaProcess>(a));
        }
      }
      for (auto& run : p) ASSERT_TRUE(run->wait_stopped()) << run->output();
      for (auto& run : p) run->signal(SIGCONT);
      int exported = 0;
      std::string winner;
      std::vector<std::string> told;   // what the runs kept out were told of the one under way
      for (std::size_t i = 0; i < runs; ++i) {
        const PlemaRun r = p[i]->finish();
        if (r.status == 0) {
          ++exported;
          winner = std::filesystem::canonical(outs[i]).string();
          EXPECT_EQ(lines_of(outs[i]).size(), 7u);
          continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.find("is being exported now by") != std::string::npos ||
                    r.err.find("was exported already") != std::string::npos)
            << r.err;
        if (r.err.find("is being exported now by") != std::string::npos) told.push_back(r.err);
        EXPECT_FALSE(std::filesystem::exists(outs[i])) << r.err;
      }
      EXPECT_EQ(exported, 1);
      // Told whole: who, since when, to which file.
      for (const std::string& err : told) {
        EXPECT_NE(err.find("is being exported now by run "), std::string::npos) << err;
        EXPECT_NE(err.find(", started 20"), std::string::npos) << err;
        EXPECT_NE(err.find("to " + winner), std::string::npos) << err;
      }
      std::size_t completed = 0;
      for (const auto& row : journal_rows(db)) completed += row.completed() ? 1u : 0u;
      EXPECT_EQ(completed, 1u);
    }
  }
  std::filesystem::remove(out);
}

// A run killed at each step between its last line and its row's
// completion: the next run with --once exports the voucher when the file
// does not hold it, and refuses when it does; never twice.
TEST_P(PlemaExport, ARunKilledWhilePublishingIsExportedOnceAtMost) {
  struct Case {
    const char* step;
    bool published;   // the file held the run's lines when it was killed
    int sig;          // SIGTERM: the run completes its row itself
  };
  const Case cases[] = {{"renaming", false, SIGKILL}, {"publishing", false, SIGKILL},
                        {"renamed", true, SIGKILL},   {"published", true, SIGKILL},
                        {"publishing", false, SIGTERM}, {"renamed", true, SIGTERM}};
  hostapp::journal::ensure_table(*db_);
  for (const std::string& mode : journal_modes(*db_)) {
    set_journal_mode(*db_, mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(mode + " signal " + std::to_string(c.sig) + " at " + c.step);
      db_->execute("DELETE FROM PLEMA_EXPORTS");
      const std::string old = kWorkedExample[0] + "\r\n";
      write_file(out, old);
      {
        StopAt step(c.step);
        PlemaProcess killed(args({"--append", "--once"}));
        ASSERT_TRUE(killed.wait_stopped()) << killed.output();
        killed.signal(c.sig);
        killed.signal(SIGCONT);
        killed.wait();
      }
      // A signal lets the run go on to its watcher's end: the rename may
      // come first. Either way the journal must say what the file holds.
      const bool published = lines_of(out).size() == 8u;
      if (c.sig == SIGKILL) {
        EXPECT_EQ(published, c.published);
      }
      const PlemaRun again = run_plema(args({"--append", "--once"}));
      if (c.sig == SIGKILL && c.step != std::string("renaming")) {
        EXPECT_NE(again.err.find(published ? "the file holds exactly what it published, so it is "
                                             "recorded as an export"
                                           : "the file does not hold its lines, so it is recorded "
                                             "as no export"),
                  std::string::npos)
            << again.err;
      }
      EXPECT_EQ(again.status, published ? 1 : 0) << again.err;
      EXPECT_EQ(lines_of(out).size(), 8u) << "the voucher once after the old line";
      if (published) {
        EXPECT_NE(again.err.find("was exported already: export"), std::string::npos) << again.err;
      }
    }
  }
  write_file(out, "");
}

// A run killed after its row said "published" is an export, whatever the
// file holds by the next run: an ERP's poller may have taken it away or
// another run appended to it. The next --once run refuses the voucher.
TEST_P(PlemaExport, ARunKilledAfterItsRowSaidPublishedIsAnExportWhateverTheFileHoldsNow) {
  hostapp::journal::ensure_table(*db_);
  struct Case {
    const char* name;
    void (*change)(const std::string& file);
  };
  const Case cases[] = {
      {"appended to", [](const std::string& file) { write_file(file, read_file(file) + kWorkedExample[0] + "\r\n"); }},
      {"taken away", [](const std::string& file) { std::filesystem::remove(file); }},
  };
  for (const std::string& mode : journal_modes(*db_)) {
    set_journal_mode(*db_, mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(mode + " " + c.name);
      db_->execute("DELETE FROM PLEMA_EXPORTS");
      write_file(out, "");
      {
        StopAt step("published");
        PlemaProcess killed(args({"--append", "--once"}));
        ASSERT_TRUE(killed.wait_stopped()) << killed.output();
        killed.signal(SIGKILL);
        killed.wait();
      }
      const auto rows = journal_rows(db);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].outcome, "published");
      EXPECT_TRUE(rows[0].unfinished());
      c.change(out);
      const std::string left = std::filesystem::exists(out) ? read_file(out) : "";
      const PlemaRun again = run_plema(args({"--append", "--once"}));
      EXPECT_EQ(again.status, 1) << again.err;
      EXPECT_NE(again.err.find("was exported already: export " + std::to_string(rows[0].id) + " "),
                std::string::npos) << again.err;
      EXPECT_EQ(std::filesystem::exists(out) ? read_file(out) : "", left) << "nothing exported twice";
    }
  }
}

// A signal ends a run whose journal row waits for the database (a reader
// holds an SQLite file out of WAL mode, a session holds the table locked on
// a server) at once: the run's name keeps its content, and the message says
// that the row stays unfinished. The hold lasts until the run has ended.
TEST_P(PlemaExport, ASignalEndsARunWhoseRowWaitsForTheDatabase) {
  hostapp::journal::ensure_table(*db_);
  const bool postgresql = db_->kind() == "postgresql";
  if (!postgresql) set_journal_mode(*db_, "DELETE");
  const std::string kept = kWorkedExample[0] + "\r\n";
  write_file(out, kept);
  StopAt step("renaming");
  PlemaProcess run(args({"--erase"}));
  ASSERT_TRUE(run.wait_stopped()) << run.output();
  {
    JournalHold hold(db);
    run.signal(SIGCONT);
    ASSERT_TRUE(hold.waited_for_by(run)) << run.output();
    run.signal(SIGTERM);
    ASSERT_TRUE(ends_by_itself(run)) << "the run still waits for its journal after 10 s: " << run.output();
  }
  const PlemaRun r = run.finish();
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.err.find("plema: stopped by SIGTERM"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unfinished"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), kept);
}

// A row a killed run left publishing is judged only where its file can be
// seen: a row of another machine stays open and --once refuses while it
// does, naming it; a row of this machine whose file does not hold what it
// was about to publish is no export, and keeps no lines or totals.
TEST_P(PlemaExport, AKilledRunsRowIsJudgedOnlyWhereItsFileIsSeen) {
  hostapp::journal::ensure_table(*db_);
  struct Case {
    const char* host;   // "": this machine's
    bool judged;
  };
  const Case cases[] = {{"another-machine", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.host ? c.host : "this machine");
    db_->execute("DELETE FROM PLEMA_EXPORTS");
    const std::string kept = kWorkedExample[0] + "\r\n";
    write_file(out, kept);
    hostapp::journal::Entry e;
    {
      hostapp::journal::Journal j(db);
      e.key = {"01", "2026", "03", "206", "L"};
      e.started = hostapp::journal::utc_now();
      e.os_user = "someone";
      e.host = *c.host ? c.host : hostapp::journal::host_name();
      e.command = "export";
      e.output = std::filesystem::canonical(out).string();
      e.size_before = static_cast<std::int64_t>(kept.size());
      e.id = j.start(e);
      e.lines_written = 7;
      e.debits = "100";
      e.credits = "110";
      e.file_size = 999;
      e.file_sha256 = std::string(64, 'a');   // what the file was about to hold: not what it holds
      e.outcome = hostapp::journal::kPublishing;
      j.publishing(e);
    }
    const PlemaRun once = run_plema(args({"--append", "--once"}));
    const auto rows = journal_rows(db);
    ASSERT_FALSE(rows.empty());
    const auto& row = rows.back();   // the killed run's, the oldest
    if (!c.judged) {
      EXPECT_EQ(once.status, 1) << once.err;
      EXPECT_NE(once.err.find("cannot be checked against the journal of exports, whose rows of it cannot be "
                              "judged here: run " + std::to_string(e.id) + " by someone@another-machine"),
                std::string::npos) << once.err;
      EXPECT_NE(once.err.find("it was written on another-machine"), std::string::npos) << once.err;
      EXPECT_EQ(read_file(out), kept);
      EXPECT_TRUE(row.unfinished()) << row.outcome;
      EXPECT_EQ(row.outcome, hostapp::journal::kPublishing);
      // Without --once the run goes on, and leaves the row to its machine.
      EXPECT_EQ(run_plema(args({"--append"})).status, 0);
      EXPECT_TRUE(journal_rows(db).back().unfinished());
    } else {
      EXPECT_EQ(once.status, 0) << once.err;
      EXPECT_NE(once.err.find("was killed before it published"), std::string::npos) << once.err;
      EXPECT_FALSE(row.unfinished());
      EXPECT_NE(row.exit_status, 0);
      EXPECT_EQ(row.lines_written, 0);
      EXPECT_EQ(row.debits, "");
      EXPECT_EQ(row.credits, "");
      EXPECT_EQ(row.file_sha256, "");
      EXPECT_EQ(row.file_size, static_cast<std::int64_t>(kept.size())) << "the file kept its earlier content";
    }
  }
  write_file(out, "");
}

// Recovery never ends the row of a run that is still alive: verify --db
// while an export is held at its publication leaves the row to the run,
// which completes it as its own end.
TEST_P(PlemaExport, RecoveryLeavesTheRowOfARunStillAlive) {
  hostapp::journal::ensure_table(*db_);
  for (const std::string& mode : journal_modes(*db_)) {
    set_journal_mode(*db_, mode);
    SCOPED_TRACE(mode);
    db_->execute("DELETE FROM PLEMA_EXPORTS");
    write_file(out, "");
    StopAt step("publishing");
    PlemaProcess alive(args({"--erase", "--once"}));
    ASSERT_TRUE(alive.wait_stopped()) << alive.output();
    write_file(dir_.file("other.txt"), kWorkedExample[0] + "\r\n");
    const PlemaRun verify = run_plema({"verify", dir_.file("other.txt"), "--db", db, "--allow-unbalanced"});
    EXPECT_EQ(verify.err.find("was killed"), std::string::npos) << verify.err;
    alive.signal(SIGCONT);
    const PlemaRun r = alive.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("was killed"), std::string::npos) << r.err;
    const auto rows = journal_rows(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].completed()) << rows[0].outcome;
    EXPECT_EQ(rows[0].outcome, kFinished);
    EXPECT_EQ(rows[0].lines_written, 7);
  }
}

}  // namespace plema_test

namespace plema_test {

// verify --db names the export made to the file it checks, before any other
// export that wrote the same bytes elsewhere; bytes of another voucher in a
// file last exported for this one are said to be so, and fail.
TEST_P(PlemaExport, VerifyWithTheDatabasePrefersTheExportToThisFile) {
  // Voucher 208 moves exactly as 206 does: its file has the same bytes.
  db_->execute("INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, NIT, TERCERO, COSTO, "
               "CCOSTO, TIPO, VALOR, ANO_N, MES_N, PERIODO_N) SELECT '208', DOCUMENTO, COD_CONTABLE, NOMBRE, "
               "DCTCMP, NIT, TERCERO, COSTO, CCOSTO, TIPO, VALOR, ANO_N, MES_N, PERIODO_N FROM MCN "
               "WHERE COMPROBANTE = '206' AND MES_N = '03'");
  auto export_to = [&](const std::string& file, const char* voucher) {
    std::vector<std::string> a = args({"--erase", "--voucher", voucher});
    *(std::find(a.begin(), a.end(), "--out") + 1) = file;
    const PlemaRun r = run_plema(a);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  const std::string copy = dir_.file("copy.txt"), other = dir_.file("other.txt");
  export_to(out, "206");     // export 1
  export_to(copy, "208");    // export 2: the same bytes
  ASSERT_EQ(read_file(out), read_file(copy));
  export_to(other, "207");   // export 3

  const PlemaRun own = run_plema({"verify", out, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_NE(own.err.find("export 1 left exactly this file: voucher '206' of 2026-03"), std::string::npos)
      << own.err;

  write_file(other, read_file(out));   // voucher 206's bytes where 207 was exported
  const PlemaRun foreign = run_plema({"verify", other, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(foreign.status, 1) << foreign.err;
  EXPECT_NE(foreign.err.find("export 2 wrote exactly these bytes to " + std::filesystem::canonical(copy).string() +
                             ": voucher '208' of 2026-03"),
            std::string::npos) << foreign.err;
  EXPECT_NE(foreign.err.find("the last export to this file, export 3, was of another voucher or period: "
                             "voucher '207'"),
            std::string::npos) << foreign.err;
  EXPECT_EQ(foreign.err.find("left exactly this file"), std::string::npos) << foreign.err;

  const std::string fresh = dir_.file("fresh.txt");
  write_file(fresh, read_file(out));
  const PlemaRun unrecorded = run_plema({"verify", fresh, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(unrecorded.status, 0) << unrecorded.err;
  EXPECT_NE(unrecorded.err.find("no export to this file is recorded; export 2 wrote exactly these bytes"),
            std::string::npos) << unrecorded.err;
}

}  // namespace plema_test

namespace plema_test {

// Eight exports of one database at once, held still before their start and
// let go together: every row is completed and no journal warning is given,
// in both SQLite journal modes and on a server.
TEST_P(PlemaExport, EightExportsAtOnceEachCompleteTheirRow) {
  hostapp::journal::ensure_table(*db_);
  for (const std::string& mode : journal_modes(*db_)) {
    SCOPED_TRACE(mode);
    set_journal_mode(*db_, mode);
    db_->execute("DELETE FROM PLEMA_EXPORTS");
    std::vector<std::unique_ptr<PlemaProcess>> p;
    {
      StopAt claiming("claiming");
      for (int i = 0; i < 8; ++i) {
        std::vector<std::string> a = args({"--erase"});
        *(std::find(a.begin(), a.end(), "--out") + 1) = dir_.file("at-once" + std::to_string(i) + ".txt");
        p.push_back(std::make_unique<PlemaProcess>(a));
      }
    }
    for (auto& run : p) ASSERT_TRUE(run->wait_stopped()) << run->output();
    for (auto& run : p) run->signal(SIGCONT);
    for (auto& run : p) {
      const PlemaRun r = run->finish();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("journal"), std::string::npos) << r.err;
    }
    const auto rows = journal_rows(db);
    EXPECT_EQ(rows.size(), 8u);
    for (const auto& row : rows) EXPECT_TRUE(row.completed()) << row.id << ": " << row.outcome;
  }
}

// A server that ends idle sessions (idle_session_timeout) while the run
// goes on: the journal opens its session again and completes the row. The
// run is held still after its last journal write until the server has
// ended its sessions.
TEST_P(PlemaExport, ARowOutlastsTheSessionTheServerEnds) {
  if (db_->kind() != "postgresql") GTEST_SKIP() << "only a server ends idle sessions";
  const std::size_t at = db.find("options=");
  ASSERT_NE(at, std::string::npos) << db;
  const std::string name = "plema_outlasting_" + std::to_string(getpid());
  std::string idle = db;
  idle.insert(db.find('&', at) == std::string::npos ? db.size() : db.find('&', at),
              "%20-cidle_session_timeout%3D2000");
  idle += "&application_name=" + name;
  balance_worked_example();   // no warning of the data: only the journal's could show
  std::vector<std::string> a = args({"--erase"});
  *(std::find(a.begin(), a.end(), "--db") + 1) = idle;
  StopAt publishing("publishing");
  PlemaProcess run(a);
  ASSERT_TRUE(run.wait_stopped()) << run.output();
  const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + name + "'";
  const long held = count(sql);
  ASSERT_GT(held, 0) << "the run's sessions are not to be seen";
  long sessions = held;
  for (int i = 0; i < 200 && sessions != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sessions = count(sql);
  }
  ASSERT_EQ(sessions, 0) << "the server did not end the run's idle sessions";
  run.signal(SIGCONT);
  const PlemaRun r = run.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const auto rows = journal_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].completed()) << rows[0].outcome;
  EXPECT_EQ(rows[0].lines_written, 8);
}

// A claim lost with the journal's session (the server ended the session
// that held it) is taken again before the publication's row, and the run
// publishes; when another --once run took it meanwhile, the run fails and
// its file keeps its old content, and the other exports. Each run is held
// at its rename, the session ended while it is held.
TEST_P(PlemaExport, AClaimLostWithItsSessionIsTakenAgainOrNothingIsPublished) {
  if (db_->kind() != "postgresql") GTEST_SKIP() << "only a server ends a session, and its claims with it";
  const std::string name = "plema_claim_" + std::to_string(getpid());
  const std::string named = db + "&application_name=" + name;
  balance_worked_example();   // no warning of the data: only the journal's could show
  const std::string other = dir_.file("other.txt");
  hostapp::journal::ensure_table(*db_);
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "another run takes the claim" : "the claim is free");
    db_->execute("DELETE FROM PLEMA_EXPORTS");
    write_file(out, "kept\r\n");
    std::vector<std::string> a = args({"--erase", "--once"});
    *(std::find(a.begin(), a.end(), "--db") + 1) = named;
    std::unique_ptr<PlemaProcess> first, second;
    {
      StopAt renaming("renaming");
      first = std::make_unique<PlemaProcess>(a);
      ASSERT_TRUE(first->wait_stopped()) << first->output();
      const std::string holder = "SELECT l.pid FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity s ON "
                                 "s.pid = l.pid WHERE l.locktype = 'advisory' AND s.application_name = '" + name + "'";
      ASSERT_EQ(count("SELECT count(*) FROM (" + holder + ") h"), 1) << "the claim's session is not to be seen";
      db_->execute("SELECT pg_catalog.pg_terminate_backend(pid) FROM (" + holder + ") h");
      for (int i = 0; i < 500 && count("SELECT count(*) FROM (" + holder + ") h") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(count("SELECT count(*) FROM (" + holder + ") h"), 0) << "the server kept the session";
      if (taken) {
        std::vector<std::string> b = args({"--erase", "--once"});
        *(std::find(b.begin(), b.end(), "--out") + 1) = other;
        second = std::make_unique<PlemaProcess>(b);
        ASSERT_TRUE(second->wait_stopped()) << second->output();
      }
    }
    first->signal(SIGCONT);
    const PlemaRun r = first->finish();
    if (!taken) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
      EXPECT_EQ(lines_of(out).size(), 8u);
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the claim of the voucher, which another run holds now"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), "kept\r\n") << "the file was published beside the run that holds the claim";
    second->signal(SIGCONT);
    const PlemaRun s2 = second->finish();
    EXPECT_EQ(s2.status, 0) << s2.err;
    EXPECT_EQ(lines_of(other).size(), 8u);
  }
  write_file(out, "");
}

// An export to standard output sent to a file is journaled with the hash of
// that file, so that verify --db finds the export that wrote it.
namespace {

// The lowest descriptor number a process has free: the next file it opens
// gets it.
int lowest_free_descriptor(pid_t pid) {
  std::set<int> open;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoi(e.path().filename().string()));
  int free = 0;
  while (open.count(free)) ++free;
  return free;
}

}  // namespace

// Once renamed, the file is under its name: a failure after that (here "Too
// many open files" as the folder is opened for its sync: the run held still
// right after the rename, its limit of open files set to what it holds, and
// given back before its end row) is a warning naming the file and what
// failed, the run ends with "FIN DEL PROCESO" and exit 0, and its row is the
// export --once refuses to repeat.
TEST_P(PlemaExport, AFailureAfterTheRenameIsAWarningAndTheRunIsTheExport) {
  write_file(out, "old\r\n");
  PlemaRun r;
  {
    StopAt step("published,ending");
    PlemaProcess run(args({"--erase", "--once", "--json"}));
    ASSERT_TRUE(run.wait_stopped()) << run.output();
    struct rlimit limit {};
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
    const struct rlimit full = {static_cast<rlim_t>(lowest_free_descriptor(run.pid())), limit.rlim_max};
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &full, nullptr), 0) << std::strerror(errno);
    run.signal(SIGCONT);
    ASSERT_TRUE(run.wait_stopped()) << run.output();
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
    run.signal(SIGCONT);
    r = run.finish();
  }
  const std::string warning = "Aviso: el archivo de salida " + out +
                              " se publicó, pero no se pudo asegurar en el disco su cambio de nombre: hay "
                              "demasiados archivos abiertos";
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.err.find(warning + "\n" + kFinishedLine), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(out), kWorkedExample);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["outcome"], "finished") << r.out;
  EXPECT_NE(std::find(j["warnings"].begin(), j["warnings"].end(), warning), j["warnings"].end()) << r.out;
  const auto rows = journal_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].completed());
  EXPECT_EQ(rows[0].exit_status, 0);
  EXPECT_EQ(rows[0].outcome, kFinished);
  EXPECT_EQ(rows[0].file_sha256, sha256sum(out));
  const PlemaRun again = run_plema(args({"--erase", "--once"}));
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("was exported already: export " + std::to_string(rows[0].id)), std::string::npos)
      << again.err;
}

// A file written in place (one with other hard links, standard output sent
// to a file) has no step its row could record: a run killed while writing
// it would leave it half-written and unrecorded. --once refuses it before it
// is touched, saying why and what to do, and the refused run is no export.
TEST_P(PlemaExport, OnceRefusesAFileWrittenInPlace) {
  const std::string linked = dir_.file("linked.txt"), sent = dir_.file("sent.txt");
  const std::string old = kWorkedExample[0] + "\r\n";
  write_file(linked, old);
  std::filesystem::create_hard_link(linked, dir_.file("other-name.txt"));
  auto with_out = [&](std::vector<std::string> a, const std::string& name) {
    *(std::find(a.begin(), a.end(), "--out") + 1) = name;
    return a;
  };
  Launch to_file;
  to_file.output_file = sent;
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    Launch launch;
    std::string file;   // what keeps its content
    std::string says;
  } cases[] = {
      {"hard-linked, appended", with_out(args({"--append", "--once"}), linked), {}, linked,
       "No se pudo abrir el archivo de salida " + linked},
      {"hard-linked, erased", with_out(args({"--erase", "--once"}), linked), {}, linked,
       "No se pudo crear el archivo de salida " + linked},
      {"standard output sent to a file", with_out(args({"--erase", "--once"}), "-"), to_file, sent,
       "No se pudo crear el archivo de salida /dev/stdout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(sent, "");
    const std::string before = read_file(c.file);
    const PlemaRun r = run_plema(c.args, {}, c.launch);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says + ": se escribe en su lugar, no se publica de una vez, y una exportación "
                                  "interrumpida lo dejaría a medias sin que quedara registrado, lo que --once no "
                                  "admite"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(kFinished), std::string::npos) << r.err;
    EXPECT_EQ(read_file(c.file), before);
  }
  for (const auto& row : journal_rows(db)) EXPECT_NE(row.exit_status, 0) << row.outcome;
  // Without --once the file is written in place as before; a published file
  // takes --once.
  EXPECT_EQ(run_plema(with_out(args({"--append"}), linked)).status, 0);
  EXPECT_EQ(read_file(dir_.file("other-name.txt")), read_file(linked));
  EXPECT_EQ(run_plema(args({"--erase", "--once"})).status, 1) << "the in-place run is an export";
}

TEST_P(PlemaExport, AnExportToStandardOutputSentToAFileCanBeFound) {
  const std::string sent = dir_.file("sent.txt");
  std::vector<std::string> a = args({"--erase"});
  *(std::find(a.begin(), a.end(), "--out") + 1) = "-";
  Launch launch;
  launch.output_file = sent;
  const PlemaRun r = run_plema(a, {}, launch);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lines_of(sent).size(), 7u);
  const auto rows = journal_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].output, "standard output");
  EXPECT_EQ(rows[0].file_sha256, sha256sum(sent));
  const PlemaRun found = run_plema({"verify", sent, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.err.find("export 1 wrote exactly these bytes"), std::string::npos) << found.err;
}

// An output whose name is no UTF-8 is journaled on every database: history
// shows the name escaped, --once finds the export, verify --db the file.
TEST_P(PlemaExport, AnOutputNamedInNoUtf8IsJournaledAndFound) {
  const std::string odd = dir_.file("n\xF1mina.txt");
  std::vector<std::string> a = args({"--erase"});
  *(std::find(a.begin(), a.end(), "--out") + 1) = odd;
  const PlemaRun first = run_plema(a);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err.find("warning: the export"), std::string::npos) << first.err;
  const auto rows = journal_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].output, std::filesystem::canonical(odd).string());
  const PlemaRun history = run_plema({"history", "--db", db});
  EXPECT_NE(history.out.find("n\\xF1mina.txt"), std::string::npos) << history.out;
  a.push_back("--once");
  const PlemaRun once = run_plema(a);
  EXPECT_EQ(once.status, 1) << once.err;
  EXPECT_NE(once.err.find("was exported already: export 1"), std::string::npos) << once.err;
  const PlemaRun verify = run_plema({"verify", odd, "--db", db, "--allow-unbalanced"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.err.find("export 1 left exactly this file"), std::string::npos) << verify.err;
}

// A journal an earlier plema made (shape 1, with and without its table of
// reports; that release kept `--voucher "206 "` with its blank) is
// upgraded by the first command that opens it, which says so once, and is
// trusted as before: --once refuses the voucher, history lists the export,
// verify --db and report find the file it left.
TEST_P(PlemaExport, AJournalAnEarlierPlemaMadeIsUpgradedAndTrusted) {
  for (const EarlierShape& c : earlier_shapes()) {
    SCOPED_TRACE(c.name);
    db_->execute("DROP TABLE IF EXISTS PLEMA_EXPORTS");
    ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
    c.make(*db_);
    if (c.shape == 1) db_->execute("UPDATE PLEMA_EXPORTS SET VOUCHER = '206 '");
    const std::string upgraded = "note: the journal of exports (PLEMA_EXPORTS) was upgraded from shape " +
                                 std::to_string(c.shape) + " to shape 3";

    const PlemaRun once = run_plema(args({"--erase", "--once"}));
    EXPECT_EQ(once.status, 1) << once.err;
    EXPECT_NE(once.err.find("was exported already: export 1"), std::string::npos) << once.err;
    EXPECT_NE(once.err.find(upgraded), std::string::npos) << once.err;
    const PlemaRun history = run_plema({"history", "--db", db});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_NE(history.out.find("206"), std::string::npos) << history.out;
    EXPECT_EQ(history.err.find(upgraded), std::string::npos) << "told once: " << history.err;
    const PlemaRun verify = run_plema({"verify", out, "--db", db, "--allow-unbalanced"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.err.find("export 1 left exactly this file"), std::string::npos) << verify.err;
    const std::string page = dir_.file("report.html");
    const PlemaRun report = run_plema({"report", out, "--db", db, "--html", page});
    EXPECT_EQ(report.status, 1) << "the worked example does not balance: " << report.err;
    EXPECT_NE(read_file(page).find("206"), std::string::npos);
    const PlemaRun listed = run_plema({"history", "--db", db, "--json"});
    EXPECT_NE(listed.out.find("report.html"), std::string::npos) << "the report is recorded: " << listed.out;
  }
}

// verify --db hashes the bytes it read: a FIFO is read once, never opened
// again (no hang), and its bytes are found as the export's.
TEST_P(PlemaExport, VerifyWithTheDatabaseHashesWhatItReadFromAFifo) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::string bytes = read_file(out);
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer = feed_fifo(fifo, bytes);
  const PlemaRun r = run_plema({"verify", fifo, "--db", db, "--allow-unbalanced"});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("export 1 wrote exactly these bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("7 lines"), std::string::npos) << r.out;
}

}  // namespace plema_test

namespace plema_test {

// plema history: the command of each row; a run that did not end well
// never reads as if it erased its file; a list cut by the default limit
// says so; a month or a year that cannot be is a wrong command line.
TEST_P(PlemaExport, HistorySaysWhatEachRunDidAndWhenItsListIsCut) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  ASSERT_EQ(run_plema(args({"--erase", "--month", "5"})).status, 1);   // no such period
  const PlemaRun two = run_plema({"history", "--db", db});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("export (asked to erase, so not erased) " + out), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("export erased and wrote " + out), std::string::npos) << two.out;
  EXPECT_EQ(two.out.find("the journal holds more"), std::string::npos) << two.out;
  // A run that ended well and wrote nothing is marked as no export.
  ASSERT_EQ(run_plema(args({"--erase", "--voucher", "20"})).status, 0);
  const PlemaRun none = run_plema({"history", "--db", db, "--voucher", "20"});
  EXPECT_NE(none.out.find("FIN DEL PROCESO (no lines written: no export)"), std::string::npos) << none.out;
  const PlemaRun some = run_plema({"history", "--db", db, "--voucher", "206"});
  EXPECT_EQ(some.out.find("no lines written"), std::string::npos) << some.out;

  for (int i = 0; i < 19; ++i) ASSERT_EQ(run_plema(args({"--month", "5"})).status, 1);
  const PlemaRun cut = run_plema({"history", "--db", db});
  EXPECT_NE(cut.out.find("the newest 20 rows; the journal holds more"), std::string::npos) << cut.out;
  const PlemaRun one = run_plema({"history", "--db", db, "--limit", "1"});
  EXPECT_NE(one.out.find("\nthe newest row; the journal holds more"), std::string::npos) << one.out;
  const PlemaRun all = run_plema({"history", "--db", db, "--limit", "0"});
  EXPECT_EQ(all.out.find("the journal holds more"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("erased and wrote"), std::string::npos) << "the 21st row, the first export";

  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--month", "13"},
                                                 std::vector<std::string>{"--year", "26"}}) {
    std::vector<std::string> a{"history", "--db", db};
    a.insert(a.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(run_plema(a).status, 2) << wrong[0] << " " << wrong[1];
  }
}

}  // namespace plema_test
