// The export cases on an SQLite database.
#include "support/database_test.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(SQLite, RunTest, ::testing::Values(sqlite_database()));
INSTANTIATE_TEST_SUITE_P(SQLite, SplitTest, ::testing::Values(sqlite_database()));
INSTANTIATE_TEST_SUITE_P(SQLite, LinesTest, ::testing::Values(sqlite_database()));
INSTANTIATE_TEST_SUITE_P(SQLite, TraceTest, ::testing::Values(sqlite_database()));

}  // namespace plema_test
