// The export cases on an SQLite database.
#include "support/backend_test.h"

namespace plema::test {

INSTANTIATE_TEST_SUITE_P(SQLite, RunTest, ::testing::Values(Database::SQLite));
INSTANTIATE_TEST_SUITE_P(SQLite, SplitTest, ::testing::Values(Database::SQLite));
INSTANTIATE_TEST_SUITE_P(SQLite, LinesTest, ::testing::Values(Database::SQLite));
INSTANTIATE_TEST_SUITE_P(SQLite, TraceTest, ::testing::Values(Database::SQLite));

}  // namespace plema::test
