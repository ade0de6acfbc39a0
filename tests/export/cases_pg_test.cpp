// The export cases on a PostgreSQL server.
#include "support/database_test.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, RunTest, ::testing::Values(postgresql_database()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, SplitTest, ::testing::Values(postgresql_database()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, LinesTest, ::testing::Values(postgresql_database()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, TraceTest, ::testing::Values(postgresql_database()));

}  // namespace plema_test
