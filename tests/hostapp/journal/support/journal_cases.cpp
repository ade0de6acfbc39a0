// What the journal keeps and finds, on a real database.
#include "hostapp/journal/support/journal_cases.h"

#include "hostapp/journal/journal.h"
#include "support/host_db.h"

namespace plema_test {
namespace {

using hostapp::journal::Entry;
using hostapp::journal::Journal;
using hostapp::journal::RunKey;

// The cases vary these parts one at a time: company, year, month, voucher and type.
const RunKey kNovember{"01", "2026", "11", "206", "L"};

// An entry as it stands when a run begins. The end, the counts and the outcome keep their
// defaults, and the caller sets the id from what start() returns.
Entry started(const RunKey& key, const std::string& output) {
  Entry e;
  e.started = "2026-12-01T08:00:00Z";
  e.os_user = "nomina";
  e.host = "payroll-1";
  e.key = key;
  e.site = "CO01";
  e.command = "export";
  e.output = output;
  e.erase = true;
  e.version = "0.1";
  return e;
}

// The run ends: what it wrote and how.
Entry& ended(Entry& e, int status, const std::string& file_sha256) {
  // Fills the entry in place and returns it, so the call can be passed straight to finish(). The
  // id from start() must already be in it.
  e.ended = "2026-12-01T08:00:05Z";
  // The figures agree with each other: 3 lines of 249 bytes make 747, and one header line plus two
  // detail lines make the 3.
  e.bytes_written = e.file_size = 249 * 3;
  e.lines_written = 3;
  e.documents = 1;
  e.header_lines = 1;
  e.detail_lines = 2;
  e.debits = e.credits = "123456789012";
  // The cases pass short labels instead of real digests, and left_file() later looks runs up by
  // them.
  e.run_sha256 = e.file_sha256 = file_sha256;
  e.outcome = status == 0 ? "FIN DEL PROCESO" : "No se pudo escribir el archivo de salida x: disk full";
  e.exit_status = status;
  return e;
}

}  // namespace

void JournalTest::SetUp() {
  database_ = GetParam().make();
  // The skip returns from SetUp, so db() is not used without a database, and the test body does
  // not run.
  if (!database_) GTEST_SKIP() << "no " << GetParam().name << " server to test on (PLEMA_TEST_PG)";
  create_host_database(db());
}

TEST_P(JournalTest, AStartedRunIsUnfinishedUntilItsEndIsWritten) {
  Journal journal(db());
  Entry e = started(kNovember, "/srv/erp/in/nomina.txt");
  e.id = journal.start(e);
  ASSERT_GT(e.id, 0);

  // Another connection sees the row at once: it was committed on its own.
  Journal reader(db());
  auto rows = reader.history({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].unfinished());
  EXPECT_FALSE(reader.last_completed(kNovember)) << "an unfinished run is no export";

  journal.finish(ended(e, 0, "ab12"));
  rows = reader.history({});
  // Still one row: finish() completes the row that start() wrote and adds no second one.
  ASSERT_EQ(rows.size(), 1u);
  const Entry& r = rows[0];
  EXPECT_TRUE(r.completed());
  EXPECT_EQ(r.key, kNovember);
  EXPECT_EQ(r.output, "/srv/erp/in/nomina.txt");
  EXPECT_EQ(r.lines_written, 3);
  // The amount travels as text; 123456789012 would not fit in a 32-bit integer.
  EXPECT_EQ(r.debits, "123456789012") << "amounts are kept exactly";
  EXPECT_EQ(r.outcome, "FIN DEL PROCESO");
  EXPECT_EQ(r.os_user + "@" + r.host, "nomina@payroll-1");
}

TEST_P(JournalTest, TheRepeatCheckFindsOnlyACompletedExportOfTheSameKey) {
  Journal journal(db());
  // Writes a whole run, start and finish, and returns its id. The output path comes from the
  // voucher alone, so all the runs of 206 share /tmp/206.txt, whatever their company or type.
  auto record = [&](const RunKey& key, int status, const std::string& sha) {
    Entry e = started(key, "/tmp/" + key.voucher + ".txt");
    e.id = journal.start(e);
    journal.finish(ended(e, status, sha));
    return e.id;
  };
  EXPECT_FALSE(journal.last_completed(kNovember));
  // Each of these four misses in one respect only, so the check after them fails if the status or
  // that part of the key is ignored.
  record(kNovember, 1, "failed");                        // a failed run
  record({"01", "2026", "11", "207", "L"}, 0, "other");  // another voucher
  record({"01", "2026", "11", "206", "P"}, 0, "type");   // another type
  record({"02", "2026", "11", "206", "L"}, 0, "cia");    // another company
  EXPECT_FALSE(journal.last_completed(kNovember));
  // Two completed runs of the same key with different hashes: last_completed() must pick the
  // later, while left_file() still finds the earlier by "one".
  const auto first = record(kNovember, 0, "one");
  const auto second = record(kNovember, 0, "two");
  auto found = journal.last_completed(kNovember);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, second) << "the newest completed export";
  ASSERT_EQ(journal.left_file("one").size(), 1u);
  EXPECT_EQ(journal.left_file("one")[0].id, first);
  EXPECT_TRUE(journal.left_file("failed").empty()) << "a failed run left no file";
  EXPECT_EQ(journal.last_to("/tmp/206.txt")->id, second);
}

TEST_P(JournalTest, HistoryFiltersAndLimitsNewestFirst) {
  Journal journal(db());
  // November comes twice, so the month filter leaves two rows whose order can be checked, and the
  // four runs in all exceed the limit of 3 used below.
  for (const char* month : {"09", "10", "11", "11"}) {
    // The apostrophe would end an SQL literal if the path were pasted unescaped into a statement,
    // and the ñ takes more than one byte in UTF-8.
    Entry e = started({"01", "2026", month, "206", "L"}, "/tmp/o'brien ñ.txt");
    e.id = journal.start(e);
    journal.finish(ended(e, 0, month));
  }
  // A limit of 0 must not cut the list: both November rows are expected.
  auto rows = journal.history({.month = "11", .limit = 0});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GT(rows[0].id, rows[1].id);
  EXPECT_EQ(rows[0].output, "/tmp/o'brien ñ.txt") << "texts are kept as given";
  EXPECT_EQ(journal.history({.limit = 3}).size(), 3u);
  EXPECT_EQ(journal.history({.voucher = "999"}).size(), 0u);
}

}  // namespace plema_test
