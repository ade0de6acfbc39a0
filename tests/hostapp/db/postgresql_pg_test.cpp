// The PostgreSQL connection on a real server: rows stream in byte order
// across batches, values read as on SQLite whatever the server's settings,
// keyed reads and writes interleave with an open stream, failures keep the
// server's message and lose nothing that was written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "host/binlo.h"
#include "hostapp/db/drivers.h"
#include "hostapp/db/schema.h"
#include "support/pg_schema.h"
#include "support/temp_dir.h"

namespace {

using hostapp::Connection;
using hostapp::DatabaseError;
using hostapp::Rows;
using Step = hostapp::Rows::Step;

class PostgresConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = plema_test::test_server();
    if (!server) GTEST_SKIP() << "PLEMA_TEST_PG is unset: no PostgreSQL server to test on";
    schema_.emplace(*server);
    db_ = hostapp::connect_postgresql(schema_->uri());
  }

  std::unique_ptr<Connection> second() { return hostapp::connect_postgresql(schema_->uri()); }

  // The first column of every row, as text.
  static std::vector<std::string> column0(Rows& rows) {
    std::vector<std::string> out;
    while (rows.next() == Step::Row) out.emplace_back(rows.text(0));
    return out;
  }

  long count(Connection& c, const std::string& table) {
    auto rows = c.query("SELECT count(*) FROM " + table);
    EXPECT_EQ(rows->next(), Step::Row);
    return std::stol(std::string(rows->text(0)));
  }

  std::optional<plema_test::PgSchema> schema_;
  std::unique_ptr<Connection> db_;
};

TEST_F(PostgresConnection, TextOrderIsByteOrder) {
  db_->execute("CREATE TABLE t (k TEXT COLLATE \"C\")");
  std::vector<std::string> keys = {"b", "B", "a", "\xc3\xa1", "Z", " ", "_", "\xc3\xb1", "a ", "10", "9", ""};
  db_->begin();
  for (const auto& k : keys) db_->execute("INSERT INTO t VALUES ($1)", {k});
  db_->commit();
  std::sort(keys.begin(), keys.end());   // std::string compares bytes as unsigned
  auto rows = db_->query("SELECT k FROM t ORDER BY k");
  EXPECT_EQ(column0(*rows), keys);
}

TEST_F(PostgresConnection, StreamsEveryRowAcrossBatchesInOrder) {
  for (int n : {0, 1, 2000, 4001}) {
    auto rows = db_->query("SELECT i, 'r' || i FROM generate_series(1, " + std::to_string(n) + ") i");
    ASSERT_EQ(rows->columns(), 2);
    int seen = 0;
    Step step;
    while ((step = rows->next()) == Step::Row) {
      ++seen;
      ASSERT_EQ(rows->real(0), seen);
      ASSERT_EQ(rows->text(1), "r" + std::to_string(seen));
    }
    EXPECT_EQ(step, Step::End) << rows->error();
    EXPECT_EQ(seen, n);
    EXPECT_EQ(rows->next(), Step::End);
  }
}

// A row that cannot be made ends the stream as a failed read, after every
// row before it; on the first row it is the statement that fails.
TEST_F(PostgresConnection, FailingRowComesAfterTheRowsBeforeIt) {
  auto failing_at = [&](int failing) {
    return db_->query("SELECT i, CASE WHEN i = " + std::to_string(failing) +
                      " THEN 1 / (i - i) END FROM generate_series(1, 5000) i");
  };
  EXPECT_THROW(failing_at(1), DatabaseError);
  for (int failing : {2, 1500, 4500}) {
    auto rows = failing_at(failing);
    int seen = 0;
    Step step;
    while ((step = rows->next()) == Step::Row) ASSERT_EQ(rows->real(0), ++seen);
    EXPECT_EQ(step, Step::Error);
    EXPECT_EQ(seen, failing - 1);
    EXPECT_NE(rows->error().find("division by zero"), std::string::npos) << rows->error();
  }
}

// Rows stream as the lines of a COPY in its text form, where a backslash,
// a tab, a line end and "\\N" are written escaped: every text comes back
// as it is stored, NULL as NULL, names as they are written.
TEST_F(PostgresConnection, TextsComeAsStoredWhateverTheirBytes) {
  const std::vector<std::string> texts = {
      "plain", "", "a\tb", "line\nnext", "cr\r", "back\\slash", "\\", "\\N", "N", "\\\\N",
      "end\\", "\b\f\v", std::string("\x01\x1f\x7f"), "\xc3\xb1" "and" "\xe2\x82\xac", "\t\t",
  };
  db_->execute("CREATE TABLE t (k INTEGER, s TEXT)");
  for (std::size_t i = 0; i < texts.size(); ++i)
    db_->execute("INSERT INTO t VALUES ($1, $2)", {std::to_string(i), texts[i]});
  db_->execute("INSERT INTO t VALUES ($1, NULL)", {std::to_string(texts.size())});
  auto rows = db_->query("SELECT k AS \"the\tkey\\\", s FROM t ORDER BY k");
  ASSERT_EQ(rows->columns(), 2);
  EXPECT_EQ(rows->column_name(0), "the\tkey\\");
  for (const std::string& text : texts) {
    ASSERT_EQ(rows->next(), Step::Row);
    EXPECT_FALSE(rows->is_null(1)) << testing::PrintToString(text);
    EXPECT_EQ(rows->text(1), text);
  }
  ASSERT_EQ(rows->next(), Step::Row);
  EXPECT_TRUE(rows->is_null(1));
  EXPECT_EQ(rows->next(), Step::End);
}

TEST_F(PostgresConnection, NullsAndColumnNames) {
  db_->execute("CREATE TABLE t (s TEXT, v DOUBLE PRECISION, d DATE)");
  db_->execute("INSERT INTO t VALUES (NULL, NULL, NULL)");
  auto rows = db_->query("SELECT s, v, d FROM t");
  ASSERT_EQ(rows->next(), Step::Row);
  ASSERT_EQ(rows->columns(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(rows->is_null(i));
    EXPECT_EQ(rows->text(i), "");
    EXPECT_EQ(rows->real(i), 0.0);
  }
  EXPECT_EQ(rows->column_name(1), "v");
  EXPECT_EQ(rows->next(), Step::End);
}

// The host puts NULL first in the order it sends; the export's index keeps
// that order, so the server reads the voucher's movements in order from it
// and sorts none (sorting is made all but forbidden here, so that a plan
// with a sort shows an index that does not give the order). An index of
// that name in the server's own order (NULL last, as an earlier plema made
// it) is made anew.
TEST_F(PostgresConnection, ExportStatementReadsTheIndexInOrder) {
  hostapp::ensure_schema(*db_);
  db_->execute("DROP INDEX mcn_export");
  db_->execute("CREATE INDEX mcn_export ON mcn (ano_n, mes_n, comprobante, documento, cod_contable, "
               "ccosto, tipo, nit)");
  hostapp::ensure_schema(*db_);
  auto planner = hostapp::connect_postgresql(plema_test::with_parameter(
      *plema_test::test_server(),
      "options=-csearch_path%3D" + schema_->name() + "%20-cenable_sort%3Doff%20-cenable_seqscan%3Doff"));
  auto rows = planner->query(
      "EXPLAIN SELECT * FROM MCN  WHERE  MCN.ANO_N = '2026' AND  MCN.MES_N = '11' AND  MCN.COMPROBANTE = "
      "'206' ORDER BY MCN.COMPROBANTE,MCN.DOCUMENTO,MCN.COD_CONTABLE,MCN.CCOSTO,MCN.TIPO,MCN.NIT");
  const std::vector<std::string> plan = column0(*rows);
  std::string text;
  for (const std::string& line : plan) text += line + "\n";
  EXPECT_EQ(text.find("Sort"), std::string::npos) << text;
  EXPECT_NE(text.find("mcn_export"), std::string::npos) << text;
}

// A server set up for other users (day-first dates, short REALs) must not
// change what the data library reads.
TEST_F(PostgresConnection, ValuesReadAlikeWhateverTheServerSettings) {
  db_->execute("CREATE TABLE t (v DOUBLE PRECISION, d DATE)");
  const double values[] = {0.1 + 0.2, 1e-300, 123456789.123456789, -80.00000000000001};
  for (double v : values) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    db_->execute("INSERT INTO t VALUES ($1, $2)", {text, "2024-03-31"});
  }
  auto other = hostapp::connect_postgresql(plema_test::with_parameter(
      *plema_test::test_server(), "options=-csearch_path%3D" + schema_->name() +
                                      "%20-cDateStyle%3DSQL,DMY%20-cextra_float_digits%3D0"));
  for (Connection* c : {db_.get(), other.get()}) {
    auto rows = c->query("SELECT v, d FROM t");
    for (double v : values) {
      ASSERT_EQ(rows->next(), Step::Row);
      EXPECT_EQ(rows->real(0), v);
      EXPECT_EQ(rows->text(1), "2024-03-31");
    }
  }
}

TEST_F(PostgresConnection, ParametersArePreparedAndTakenAsValues) {
  db_->execute("CREATE TABLE t (k TEXT, v TEXT)");
  const char* insert = "INSERT INTO t VALUES ($1, $2)";
  for (const char* k : {"a", "O'B", "x'); DROP TABLE t; --"}) db_->execute(insert, {k, std::string("v") + k});
  for (const char* k : {"O'B", "a", "x'); DROP TABLE t; --", "none"}) {
    auto rows = db_->query("SELECT v FROM t WHERE k = $1", {k});
    std::vector<std::string> expected;
    if (std::string(k) != "none") expected.push_back(std::string("v") + k);
    EXPECT_EQ(column0(*rows), expected) << k;
  }
}

// A literal of the host's formatter holds a backslash as an ordinary
// character, also on a server that would read it as an escape.
TEST_F(PostgresConnection, LiteralHoldsBackslashesWhateverTheServerSettings) {
  db_->execute("CREATE TABLE m (c TEXT)");
  for (const char* c : {"206", "a\\", "x\\' OR 1=1 --"}) db_->execute("INSERT INTO m VALUES ($1)", {c});
  auto escaping = hostapp::connect_postgresql(plema_test::with_parameter(
      *plema_test::test_server(), "options=-csearch_path%3D" + schema_->name() +
                                      "%20-cstandard_conforming_strings%3Doff"));
  for (Connection* c : {db_.get(), escaping.get()}) {
    for (const char* value : {"a\\", "x\\' OR 1=1 --", "\\' OR 1=1 --"}) {
      SCOPED_TRACE(value);
      std::vector<std::string> expected;
      if (std::string(value) != "\\' OR 1=1 --") expected.push_back(value);
      EXPECT_EQ(column0(*c->query("SELECT c FROM m WHERE c = " + binlo::FNSQLFMT(value))), expected);
    }
  }
}

TEST_F(PostgresConnection, RefusedStatementKeepsServerMessage) {
  struct Case {
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {[&] { db_->query("SELECT * FROM nada"); }, "relation \"nada\" does not exist"},
      {[&] { db_->query("SELECT * FROM nada WHERE x = $1", {"1"}); }, "relation \"nada\" does not exist"},
      {[&] { db_->execute("CREATE TABLE"); }, "syntax error"},
      {[&] { db_->query("SELECT 1/0"); }, "division by zero"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "accepted; expected " << c.message;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(column0(*db_->query("SELECT 'still usable'")), std::vector<std::string>{"still usable"});
  }
}

// While a stream is open, keyed reads and writes go on; one that the server
// refuses neither ends the stream nor undoes the writes around it.
TEST_F(PostgresConnection, StatementsInterleaveWithAnOpenStream) {
  db_->execute("CREATE TABLE cco (costo TEXT PRIMARY KEY, division TEXT)");
  db_->execute("CREATE TABLE log (n INTEGER)");
  for (int i = 0; i < 10; ++i) db_->execute("INSERT INTO cco VALUES ($1, $2)", {"CC" + std::to_string(i), "D" + std::to_string(i)});
  auto rows = db_->query("SELECT i FROM generate_series(1, 45001) i");
  int seen = 0;
  while (rows->next() == Step::Row) {
    ++seen;
    ASSERT_EQ(rows->real(0), seen);
    if (seen % 5000 == 0) {
      auto keyed = db_->query("SELECT division FROM cco WHERE rtrim(costo) = rtrim($1)", {"CC" + std::to_string(seen % 7) + "  "});
      EXPECT_EQ(column0(*keyed), std::vector<std::string>{"D" + std::to_string(seen % 7)});
      db_->execute("INSERT INTO log VALUES ($1)", {std::to_string(seen)});
    }
    if (seen == 30000) {
      EXPECT_THROW(db_->query("SELECT * FROM nada WHERE x = $1", {"1"}), DatabaseError);
      EXPECT_THROW(db_->execute("INSERT INTO log VALUES ('not a number')"), DatabaseError);
      EXPECT_THROW(db_->query("SELECT 1/0"), DatabaseError);
    }
  }
  EXPECT_EQ(seen, 45001) << rows->error();
  rows.reset();
  EXPECT_EQ(count(*second(), "log"), 9);
}

TEST_F(PostgresConnection, TransactionsCommitOrSayTheyFailed) {
  db_->execute("CREATE TABLE t (n INTEGER)");
  db_->begin();
  db_->execute("INSERT INTO t VALUES (1)");
  EXPECT_THROW(db_->begin(), DatabaseError);
  EXPECT_EQ(count(*second(), "t"), 0);
  db_->commit();
  EXPECT_EQ(count(*second(), "t"), 1);
  EXPECT_THROW(db_->commit(), DatabaseError);

  db_->begin();
  db_->execute("INSERT INTO t VALUES (2)");
  EXPECT_THROW(db_->execute("INSERT INTO t VALUES ('x')"), DatabaseError);
  try {
    db_->commit();
    ADD_FAILURE() << "a spoiled transaction was reported as committed";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("rolled back"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("invalid input syntax"), std::string::npos) << e.what();
  }
  EXPECT_EQ(count(*db_, "t"), 1);

  // Ended by a statement of its own, a transaction can be begun again.
  db_->begin();
  db_->execute("INSERT INTO t VALUES (3)");
  db_->execute("ROLLBACK");
  db_->begin();
  db_->commit();
  EXPECT_EQ(count(*db_, "t"), 1);
}

// A transaction begun while rows are read commits at once, and the rows go
// on; rows read inside a transaction see its writes and outlive its commit.
TEST_F(PostgresConnection, TransactionsAndStreamsLeaveEachOtherWhole) {
  db_->execute("CREATE TABLE t (n INTEGER)");
  auto before = db_->query("SELECT i FROM generate_series(1, 12001) i");
  ASSERT_EQ(before->next(), Step::Row);
  db_->begin();
  db_->execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(count(*db_, "t"), 1);
  auto inside = db_->query("SELECT i FROM generate_series(1, 12001) i");
  ASSERT_EQ(inside->next(), Step::Row);
  db_->commit();
  EXPECT_EQ(count(*second(), "t"), 1);
  auto after = db_->query("SELECT i FROM generate_series(1, 12001) i");
  ASSERT_EQ(after->next(), Step::Row);
  for (Rows* rows : {before.get(), inside.get(), after.get()}) {
    int seen = 1;
    Step step;
    while ((step = rows->next()) == Step::Row) ASSERT_EQ(rows->real(0), ++seen);
    EXPECT_EQ(step, Step::End) << rows->error();
    EXPECT_EQ(seen, 12001);
  }
}

// Rows left unread free their session: however many statements are read in
// part, the connection keeps to two sessions with the server.
TEST_F(PostgresConnection, RowsLeftUnreadFreeTheirSession) {
  auto db = hostapp::connect_postgresql(plema_test::with_parameter(
      schema_->uri(), "application_name=" + schema_->name()));
  for (int i = 0; i < 5; ++i) {
    auto rows = db->query("SELECT i, repeat('x', 50) FROM generate_series(1, 100000) i");
    ASSERT_EQ(rows->next(), Step::Row);
    EXPECT_EQ(column0(*db->query("SELECT $1::text", {std::to_string(i)})), std::vector<std::string>{std::to_string(i)});
  }
  EXPECT_EQ(column0(*db->query("SELECT 'after'")), std::vector<std::string>{"after"});
  auto sessions = column0(*db_->query("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1",
                                      {schema_->name()}));
  EXPECT_EQ(sessions, std::vector<std::string>{"2"});
}

// A connection that fails, on the server or before it (libpq quotes pieces
// of a URI it cannot read): the message says so and names what failed, never
// the password.
TEST_F(PostgresConnection, PasswordNeverInConnectMessage) {
  // The test server trusts its socket, so a wrong database is what fails.
  std::string no_db = plema_test::with_parameter(
      schema_->uri(), "password=Pw9secret");
  auto at = no_db.find(":///");
  no_db.replace(at, 4, "://postgres:Pw9secret@/");
  no_db.replace(no_db.find("plema_test"), 10, "no_such_db");
  const std::pair<std::string, std::string> cases[] = {   // the URI, what the message names
      {no_db, "no_such_db"},
      {"postgresql://u:Pw9secret@[::1/pay", "cannot be read"},           // unclosed IPv6 host
      {"postgresql://u:Pw9secret%zz@h/pay", "cannot be read"},           // bad percent escape
      {"postgresql://u:Pw9secret@h/pay?bogus=1", "cannot be read"},      // unknown parameter
      {"postgresql:///pay?host=/nonexistent&password=Pw9secret", "cannot connect to"},   // no server there
  };
  for (const auto& [uri, named] : cases) {
    try {
      hostapp::connect_postgresql(uri);
      ADD_FAILURE() << "connected to " << uri;
    } catch (const DatabaseError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("cannot connect"), std::string::npos) << what;
      EXPECT_NE(what.find(named), std::string::npos) << what;
      EXPECT_EQ(what.find("Pw9secret"), std::string::npos) << what;
    }
  }
}

// The server ends the session while rows come: a failed read with the
// server's message, not the end of the rows; the connection goes on after.
TEST_F(PostgresConnection, ConnectionLostMidStreamIsAReadError) {
  auto pid = column0(*db_->query("SELECT pg_backend_pid()")).at(0);
  // Far more than the socket holds: the server is still sending when it goes.
  auto rows = db_->query("SELECT i, repeat('x', 50) FROM generate_series(1, 100000) i");
  ASSERT_EQ(rows->next(), Step::Row);
  column0(*second()->query("SELECT pg_terminate_backend(" + pid + ")"));
  Step step;
  int seen = 1;
  while ((step = rows->next()) == Step::Row) ++seen;
  EXPECT_EQ(step, Step::Error);
  EXPECT_LT(seen, 100000);
  EXPECT_FALSE(rows->error().empty());
  EXPECT_EQ(rows->next(), Step::Error);
  // The next statement gets a session of its own again.
  EXPECT_EQ(column0(*db_->query("SELECT 'back'")), std::vector<std::string>{"back"});
}

// A statement waits for a lock at most the lock_timeout: 30 s unless the
// URI's options or PGOPTIONS set one; and the message says what it waited for.
TEST_F(PostgresConnection, LockWaitsAreBounded) {
  const std::string search_path = "options=-csearch_path%3D" + schema_->name();
  struct Case {
    std::string uri_options;   // already encoded; "": the URI gives none
    const char* pgoptions;     // nullptr: unset
    const char* expected;
  } cases[] = {
      {search_path, nullptr, "30s"},
      {search_path + "%20-clock_timeout%3D300ms", nullptr, "300ms"},
      {"", "-c lock_timeout=400ms", "400ms"},
      {search_path, "-c lock_timeout=400ms", "30s"},   // libpq reads PGOPTIONS only without the URI's
      // The word in another setting sets no lock_timeout.
      {search_path + "%20-cdeadlock_timeout%3D2s", nullptr, "30s"},
      {search_path + "%20-capplication_name%3Dlock_timeout", nullptr, "30s"},
  };
  const char* saved = std::getenv("PGOPTIONS");
  const std::string kept = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    SCOPED_TRACE(c.uri_options);
    if (c.pgoptions) setenv("PGOPTIONS", c.pgoptions, 1);
    else unsetenv("PGOPTIONS");
    std::string uri = *plema_test::test_server();
    if (!c.uri_options.empty()) uri = plema_test::with_parameter(uri, c.uri_options);
    auto db = hostapp::connect_postgresql(uri);
    EXPECT_EQ(column0(*db->query("SHOW lock_timeout")), std::vector<std::string>{c.expected});
  }
  if (saved) setenv("PGOPTIONS", kept.c_str(), 1);
  else unsetenv("PGOPTIONS");

  db_->execute("CREATE TABLE mcn (c TEXT)");
  auto holder = second();
  holder->begin();
  holder->execute("LOCK TABLE mcn IN ACCESS EXCLUSIVE MODE");
  auto waiting = hostapp::connect_postgresql(
      plema_test::with_parameter(*plema_test::test_server(), search_path + "%20-clock_timeout%3D300ms"));
  try {
    waiting->query("SELECT * FROM mcn");
    ADD_FAILURE() << "read a locked table";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("waited 300ms for a lock that another session holds"), std::string::npos)
        << e.what();
  }
  holder->execute("ROLLBACK");
}

// A backend that stops answering (held still by SIGSTOP) ends no read in an
// endless wait: after the read wait (here 2 s) the statement is cancelled,
// its session closed, and the error says what was waited for; the next
// statement gets a session of its own. A whole result and a stream of rows
// alike.
TEST_F(PostgresConnection, StoppedBackendEndsTheWaitAfterTheReadTimeout) {
  setenv("PLEMA_PG_READ_TIMEOUT", "2", 1);
  struct Unset {
    ~Unset() { unsetenv("PLEMA_PG_READ_TIMEOUT"); }
  } unset;
  // `start` runs before the backend stops, `read` after.
  auto stopped = [&](const std::function<void()>& start, const std::function<void()>& read, const std::string& says) {
    const pid_t pid = std::stoi(column0(*db_->query("SELECT pg_catalog.pg_backend_pid()")).at(0));
    start();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // Resumed however the read ends (another exception, a failed check), so
    // that no backend is left stopped for the tests after this one.
    struct Resume {
      pid_t pid;
      ~Resume() { kill(pid, SIGCONT); }
    };
    std::string what = "no error";
    {
      const Resume resume{pid};
      try {
        read();
      } catch (const DatabaseError& e) {
        what = e.what();
      }
    }
    EXPECT_NE(what.find(says), std::string::npos) << what;
    EXPECT_EQ(column0(*db_->query("SELECT 'back'")), std::vector<std::string>{"back"});
  };
  stopped([] {}, [&] { db_->query("SELECT $1::text", {"x"}); },
          "no answer from the server for 2 s while waiting for the answer to SELECT $1::text");
  std::unique_ptr<Rows> rows;
  stopped(
      [&] {
        rows = db_->query("SELECT pg_catalog.generate_series(1, 100000000) AS g");
        ASSERT_EQ(rows->next(), Step::Row);
      },
      [&] {
        Step step;
        while ((step = rows->next()) == Step::Row) {
        }
        if (step == Step::Error) throw DatabaseError(rows->error());
      },
      "no answer from the server for 2 s while waiting for the next row of SELECT pg_catalog.generate_series");
  rows.reset();
}

// A database the server does not have is a wrong name, told apart from a
// failure of the server as the driver plug-in hands it over.
TEST(PostgresDatabaseThatDoesNotExist, IsMissingAndNamed) {
  auto server = plema_test::test_server();
  if (!server) GTEST_SKIP() << "PLEMA_TEST_PG is unset: no PostgreSQL server to test on";
  try {
    hostapp::connect_postgresql(plema_test::with_parameter(*server, "dbname=plema_no_such_database"));
    ADD_FAILURE() << "connected to a database that does not exist";
  } catch (const hostapp::DatabaseMissing& e) {
    EXPECT_NE(std::string(e.what()).find("plema_no_such_database"), std::string::npos) << e.what();
  }
}

// A server that takes the connection and never answers (held still by
// SIGSTOP): the connection gives up after the connect timeout, 10 s unless
// the URI says otherwise, and says what it waited for.
TEST(PostgresServerThatNeverAnswers, ConnectGivesUpAfterTheTimeout) {
  plema_test::TempDir dir;
  const std::string socket_path = dir.file(".s.PGSQL.5432");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own, so that no hang-up meant for the test's group
    // reaches it; it never accepts, held still or not.
    setpgid(0, 0);
    signal(SIGHUP, SIG_IGN);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
      _exit(1);
    raise(SIGSTOP);
    for (;;) pause();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the listener did not start";
  const std::string uri = "postgresql:///db?host=" + dir.path().string() + "&port=5432";
  for (const auto& [extra, waited] : {std::pair<std::string, std::string>{"", "10 s"}, {"&connect_timeout=2", "2 s"}}) {
    try {
      hostapp::connect_postgresql(uri + extra);
      ADD_FAILURE() << "connected to a server that never answers";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("no answer from the server within the connect timeout of " + waited),
                std::string::npos)
          << e.what();
    }
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

}  // namespace
