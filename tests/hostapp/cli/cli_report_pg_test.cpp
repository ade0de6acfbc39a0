// plema report on a PostgreSQL server: the reconciliation cases.
#include "hostapp/cli/support/cli_report_cases.h"

namespace plema_test {
namespace {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, PlemaReport, ::testing::Values(postgresql_database()));

}  // namespace
}  // namespace plema_test
