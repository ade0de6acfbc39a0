#pragma once
// The journal's cases, written once and run on every database:
//   INSTANTIATE_TEST_SUITE_P(Name, JournalTest, ::testing::Values(backend));
#include <gtest/gtest.h>

#include <memory>

#include "support/test_database.h"

namespace plema_test {

class JournalTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  std::string db() const { return database_->db(); }

 private:
  std::unique_ptr<TestDatabase> database_;
};

}  // namespace plema_test
