#pragma once
// The export cases that hold on every database the host supports. The
// sqlite tests run them on an SQLite file, the postgres tests on a schema of
// their own on the server PLEMA_TEST_PG names (skipped without one).
#include <memory>

#include "support/backend.h"
#include "export_fixture.h"

namespace plema_test {

class BackendTest : public ExportTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override;

 private:
  std::unique_ptr<TestDatabase> database_;
};

class RunTest : public BackendTest {};
class SplitTest : public BackendTest {};
class LinesTest : public BackendTest {};
class TraceTest : public BackendTest {};

}  // namespace plema_test
