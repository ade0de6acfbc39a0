// The concurrency cases on a PostgreSQL server, each in a schema of its own.
#include "reliability/support/concurrency_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, Concurrency,
                         ::testing::Values(plema_test::postgresql_database()));

}  // namespace plema_test
