// The data library's cases on a PostgreSQL server.
#include "hostapp/lib/support/data_library_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, DataLibrary, ::testing::Values(postgresql_database()));

}  // namespace plema_test
