// The data library's cases on a PostgreSQL server, and what only a server
// with other sessions writing meanwhile shows.
#include <cstring>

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

}  // namespace
}  // namespace plema_test
