// The export cases on a PostgreSQL server.
#include "support/backend_test.h"

namespace plema::test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, RunTest, ::testing::Values(Database::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, SplitTest, ::testing::Values(Database::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, LinesTest, ::testing::Values(Database::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, TraceTest, ::testing::Values(Database::PostgreSQL));

}  // namespace plema::test
