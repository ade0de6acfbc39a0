// The data library's cases on a PostgreSQL server, and what only a server
// with other sessions writing meanwhile shows.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "host/vordal.h"
#include "hostapp/lib/support/data_library_cases.h"
#include "platform/text.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, DataLibrary, ::testing::Values(postgresql_database()));

namespace {

class DataLibraryOnPostgres : public DataLibrary {};
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DataLibraryOnPostgres, ::testing::Values(postgresql_database()));

std::string division_of(const char* costo) {
  platform::assign_cstr(vordal::CCO().COSTO, sizeof vordal::CCO().COSTO, costo);
  if (vordal::Access_CCO().Fetch() != 0) return std::string("failed: ") + vordal::Error() + vordal::FileError();
  return vordal::CCO().DIVISION;
}

// One run reads one state of the database: what another session commits
// after the statement began is seen neither by the statement's rows nor by
// the lookups, while the rows come and after they ended; the next statement
// sees it.
TEST_P(DataLibraryOnPostgres, StatementAndLookupsReadOneSnapshot) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}, {"206", "2"}, {"206", "3"}});
  insert("CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "OLD1"}, {"C2", "G", "OLD2"}});
  vordal::Relate_MCN().Open(0);
  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  ASSERT_EQ(vordal::Access_MCN().Next(), 0) << vordal::Error();

  auto writer = hostapp::connect(database_->db());
  writer->execute("UPDATE CCO SET DIVISION = 'NEW'");
  writer->execute("INSERT INTO MCN (COMPROBANTE, DOCUMENTO) VALUES ('206', '4')");
  writer->execute("DELETE FROM MCN WHERE DOCUMENTO = '3'");

  EXPECT_EQ(division_of("C1"), "OLD1") << "a lookup while the rows come";
  std::vector<std::string> docs;
  while (vordal::Access_MCN().Next() == 0) docs.emplace_back(vordal::MCN().DOCUMENTO);
  EXPECT_EQ(docs, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(division_of("C2"), "OLD2") << "a lookup after the last row";

  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  EXPECT_EQ(division_of("C1"), "NEW") << "the next statement reads the database anew";
  vordal::Relate_MCN().Close(0);
}

// The session that holds the run's snapshot ends (its backend terminated)
// before the first lookup: the lookup fails saying that the run's session
// ended, not as a table's failure of its own.
TEST_P(DataLibraryOnPostgres, FirstSessionLostIsNamedAtTheLookup) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}, {"206", "2"}});
  insert("CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "D1"}});
  const std::string marker = "marker_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(this));
  vordal::Relate_MCN().Open(0);
  vordal::SQL_MCN("SELECT * FROM MCN WHERE '" + marker + "' <> '' ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  ASSERT_EQ(vordal::Access_MCN().Next(), 0) << vordal::Error();
  auto killer = hostapp::connect(database_->db());
  auto pids = [&] {
    auto rows = killer->query("SELECT pid FROM pg_stat_activity WHERE query LIKE $1 AND pid <> pg_backend_pid()",
                              {"%" + marker + "%"});
    std::vector<std::string> out;
    while (rows->next() == hostapp::Rows::Step::Row) out.emplace_back(rows->text(0));
    return out;
  };
  const std::vector<std::string> stream = pids();
  ASSERT_EQ(stream.size(), 1u) << "the statement's session was not found";
  killer->query("SELECT pg_terminate_backend($1::int)", {stream[0]})->next();
  // Until the backend is gone, its snapshot can still be taken.
  while (!pids().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(division_of("C1").find("the run's first session with the server, which holds the run's snapshot, has "
                                   "ended"),
            std::string::npos)
      << division_of("C1");
  vordal::Relate_MCN().Close(0);
}

}  // namespace
}  // namespace plema_test
