// The sample payroll period's cases on a PostgreSQL server.
#include "hostapp/sample/support/sample_data_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, SampleData, ::testing::Values(postgresql_database()));

}  // namespace plema_test
