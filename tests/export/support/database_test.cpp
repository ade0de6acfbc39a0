/*
 * Makes the parameter's database and names it in db_ before the base set-up connects, or skips.
 */
#include "database_test.h"

namespace plema_test {

void DatabaseTest::SetUp() {
  database_ = GetParam().make();
  if (!database_)
    GTEST_SKIP() << GetParam().name << " is not available (PLEMA_TEST_PG names a server)";
  db_ = database_->db();
  ExportTest::SetUp();
}

}  // namespace plema_test
