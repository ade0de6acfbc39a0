#pragma once
// plema batch end to end, on every database: several vouchers and periods of
// one host database, each job's file against the one a lone plema export of
// that job writes. A test file instantiates the cases with
//   INSTANTIATE_TEST_SUITE_P(Name, PlemaBatch, ::testing::Values(backend));
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/test_database.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"

namespace plema_test {

// The table row of the job that writes `file`, from the file on.
std::string row_of(const std::string& table, const std::string& file);

// The sample movements of company 01 in 2026: vouchers 206, 207 and "A/B"
// in March, 206 and 300 in April; every period of 2025 and 2026 but May 2026.
class PlemaBatch : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // batch --db DB --year 2026 --out-dir OUT, then `extra`.
  std::vector<std::string> args(std::vector<std::string> extra) const;
  // The bytes a lone plema export of the job writes to a fresh file.
  std::string alone(const std::string& month, const std::string& voucher, const std::string& year = "2026");
  long count(const std::string& sql);

  TempDir dir_;
  std::unique_ptr<TestDatabase> database_;
  std::string db;
  std::string out_dir = dir_.file("out");
  std::unique_ptr<hostapp::Connection> db_;
};

}  // namespace plema_test
