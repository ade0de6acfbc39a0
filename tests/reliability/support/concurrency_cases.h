#pragma once
// The concurrency cases: eight host threads in the export procedure at once
// over one database, and two runs on one file. Instantiated once per kind of
// database.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/run/module_loader.h"
#include "support/test_database.h"
#include "reliability/support/host_data.h"
#include "support/temp_dir.h"

namespace plema_test {

// One voucher and period to export, with the transfer type chosen.
struct Job {
  Voucher voucher;
  int type;  // the transfer-type radio
};

class Concurrency : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One call of the procedure on the calling thread, its window filled for
  // `job` and the file `out`; answers the last message it showed.
  // `at_first_row` is called at the run's first redisplay.
  std::string call(const Job& job, const std::string& out, const std::string& erase = "S",
                   std::function<void()> at_first_row = {});

  TempDir dir_;
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<hostapp::Module> module_;
  std::vector<std::string> alone_;   // each job's file when it runs alone
};

}  // namespace plema_test
