// The journal's cases on a PostgreSQL server.
#include "hostapp/journal/support/journal_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, JournalTest, ::testing::Values(postgresql_database()));

}  // namespace plema_test
