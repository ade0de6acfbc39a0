/*
 * Chooses the host database from the test parameter, setting up a fresh schema for PostgreSQL,
 * before the base fixture connects.
 */
#include "backend_test.h"

namespace plema::test {

void BackendTest::SetUp() {
  if (GetParam() == Database::PostgreSQL) {
    auto server = plema_test::test_server();
    if (!server) GTEST_SKIP() << "PLEMA_TEST_PG is unset: no PostgreSQL server to test on";
    schema_.emplace(*server);
    db_ = schema_->uri();
  }
  ExportTest::SetUp();
}

}  // namespace plema::test
