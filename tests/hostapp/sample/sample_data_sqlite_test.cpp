// The sample payroll period's cases on SQLite files.
#include "hostapp/sample/support/sample_data_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(SQLite, SampleData, ::testing::Values(sqlite_database()));

}  // namespace plema_test
