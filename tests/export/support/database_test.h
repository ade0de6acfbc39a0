#pragma once
// The export cases that hold on every database the host supports. The
// sqlite tests run them on an SQLite file, the postgres tests on a schema of
// their own on the server PLEMA_TEST_PG names (skipped without one).
#include <memory>

#include "support/test_database.h"
#include "export_fixture.h"

namespace plema_test {

class DatabaseTest : public ExportTest, public ::testing::WithParamInterface<DatabaseKind> {
 protected:
  void SetUp() override;

 private:
  std::unique_ptr<TestDatabase> database_;
};

class RunTest : public DatabaseTest {};
class SplitTest : public DatabaseTest {};
class LinesTest : public DatabaseTest {};
class TraceTest : public DatabaseTest {};

}  // namespace plema_test
