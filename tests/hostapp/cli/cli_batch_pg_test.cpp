// plema batch on a PostgreSQL server: the cases of every database.
#include "hostapp/cli/support/cli_batch_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, PlemaBatch, ::testing::Values(postgresql_database()));

}  // namespace plema_test
