#pragma once
// The data library's cases, written once and run on every database: a test
// file instantiates them with
//   INSTANTIATE_TEST_SUITE_P(Name, DataLibrary, ::testing::Values(backend));
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/test_database.h"
#include "support/host_db.h"

namespace plema_test {

// A fresh database with the host tables, named as the host's database.
class DataLibrary : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  void insert(const std::string& table, const std::vector<std::string>& columns,
              const std::vector<Row>& rows) {
    insert_rows(*db_, table, columns, rows);
  }

  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<hostapp::Connection> db_;   // the test's own connection
};

}  // namespace plema_test
