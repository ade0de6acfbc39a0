// The data library's cases on SQLite files, and what only SQLite shows.
#include "hostapp/lib/support/data_library_cases.h"

#include "host/binlo.h"
#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"

namespace plema_test {

// Runs the shared DataLibrary cases with sqlite_database() as their parameter, then checks on its
// own, without that fixture's ready database, how operations fail on an unreachable path.
INSTANTIATE_TEST_SUITE_P(SQLite, DataLibrary, ::testing::Values(sqlite_database()));

TEST(DataLibrarySqlite, MissingDatabaseFailsEveryOperationWithAReason) {
  TempDir dir;
  // SQLite can create a missing file but not its missing directories, so this path cannot be
  // opened.
  std::string missing = dir.file("no/such/host.db");
  hostapp::set_database(missing);
  vordal::Relate_MCN().Open(0);
  EXPECT_STRNE(vordal::Error(), "");
  EXPECT_NE(std::string(vordal::FileError()).find(missing), std::string::npos) << vordal::FileError();
  EXPECT_NE(vordal::Access_CPC().UseFile(2), 0);
  // An empty table also counts 0, so only the error text tells this failure apart.
  EXPECT_EQ(vordal::RecordsMCN(), 0);
  EXPECT_STRNE(vordal::Error(), "");
  EXPECT_EQ(binlo::LEERVSV("T", 0, "Visualizar DLL PLEMA"), "");
  EXPECT_STRNE(vordal::Error(), "");
  vordal::SQL_MCN("SELECT * FROM MCN");
  EXPECT_STRNE(vordal::Error(), "");
  // Not kEndOfRows, which would pass for a selection without rows.
  EXPECT_EQ(vordal::Access_MCN().Next(), vordal::kReadFailed);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a table operation created a database";
  hostapp::disconnect();
}

}  // namespace plema_test
