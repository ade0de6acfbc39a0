#pragma once
// The sample payroll period's cases, written once and run on every database:
// a test file instantiates them with
//   INSTANTIATE_TEST_SUITE_P(Name, SampleData, ::testing::Values(backend));
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/test_database.h"

namespace plema_test {

class SampleData : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  // A fresh database of this kind with the host tables; the test skips
  // when there is no server to test on.
  std::unique_ptr<hostapp::Connection> fresh_database();

 private:
  std::vector<std::unique_ptr<TestDatabase>> databases_;
};

}  // namespace plema_test
