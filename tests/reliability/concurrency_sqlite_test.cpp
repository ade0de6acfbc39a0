// The concurrency cases on an SQLite file.
#include "reliability/support/concurrency_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(SQLite, Concurrency, ::testing::Values(plema_test::sqlite_database()));

}  // namespace plema_test
