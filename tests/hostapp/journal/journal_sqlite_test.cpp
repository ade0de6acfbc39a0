// The journal's cases on SQLite files.
#include "hostapp/journal/support/journal_cases.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(SQLite, JournalTest, ::testing::Values(sqlite_database()));

}  // namespace plema_test
