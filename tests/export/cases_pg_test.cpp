// The export cases on a PostgreSQL server.
#include "support/backend_test.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, RunTest, ::testing::Values(postgresql_backend()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, SplitTest, ::testing::Values(postgresql_backend()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, LinesTest, ::testing::Values(postgresql_backend()));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, TraceTest, ::testing::Values(postgresql_backend()));

}  // namespace plema_test
