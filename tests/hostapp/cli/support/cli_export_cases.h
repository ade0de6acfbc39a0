#pragma once
// plema export end to end, on every database: the real program on a fresh
// host database, from the command line to the lines of the interface file,
// its exit status and what it prints. A test file instantiates the cases with
//   INSTANTIATE_TEST_SUITE_P(Name, PlemaExport, ::testing::Values(backend));
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/test_database.h"
#include "support/host_db.h"
#include "support/run_plema.h"
#include "support/file_lines.h"
#include "support/host_words.h"

namespace plema_test {

// The seven lines of the worked example the fixture's movements make. Its
// second document holds one credit only: it does not balance, which every
// summary of the run says.
extern const std::vector<std::string> kWorkedExample;
// The lines once balance_worked_example() has given that document its debit.
extern const std::vector<std::string> kBalancedExample;

// A host database with one company's period (2026-03, company 01, site 1000
// from the settings), a cost centre and the movements of the worked example.
class PlemaExport : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // export --db DB --year 2026 --month 3 --out OUT, then `extra`.
  std::vector<std::string> args(std::vector<std::string> extra = {}) const;
  long count(const std::string& sql);
  // A debit of 10 for document 102, on 5110100000: every part balances, so
  // a good run has nothing to warn of.
  void balance_worked_example();

  TempDir dir_;
  std::unique_ptr<TestDatabase> database_;
  std::string db;
  std::string out = dir_.file("out.txt");
  std::unique_ptr<hostapp::Connection> db_;
};

}  // namespace plema_test
