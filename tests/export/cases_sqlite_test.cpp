// The export cases on an SQLite database.
#include "support/backend_test.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(SQLite, RunTest, ::testing::Values(sqlite_backend()));
INSTANTIATE_TEST_SUITE_P(SQLite, SplitTest, ::testing::Values(sqlite_backend()));
INSTANTIATE_TEST_SUITE_P(SQLite, LinesTest, ::testing::Values(sqlite_backend()));
INSTANTIATE_TEST_SUITE_P(SQLite, TraceTest, ::testing::Values(sqlite_backend()));

}  // namespace plema_test
