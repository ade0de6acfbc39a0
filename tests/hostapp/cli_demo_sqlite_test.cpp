// plema demo: loads the sample period once, says how to export it, and the
// export it suggests writes the lines it announced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostapp/support/host_db.h"
#include "hostapp/support/run_plema.h"

namespace {

using plema_test::run_plema;
using plema_test::TempDir;
using Args = std::vector<std::string>;

std::string count(const std::string& db, const std::string& sql) {
  auto connection = hostapp::connect(db);
  auto rows = connection->query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return std::string(rows->text(0));
}

TEST(PlemaDemo, LoadsOnceAndRefusesToDoubleThePeriod) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  const auto first = run_plema({"demo", "--db", db, "--rows", "1200"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("2026-11"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("plema export --db " + db + " --year 2026 --month 11 --out " +
                           dir.file("plema.txt") + " --erase"),
            std::string::npos)
      << first.out;

  const auto again = run_plema({"demo", "--db", db});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("already holds 1200 movements of voucher 206 in 2026-11"), std::string::npos)
      << again.err;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN"), "1200");
}

TEST(PlemaDemo, BadCommandLinesSayWhatIsWrong) {
  TempDir dir;
  const std::string a = dir.file("a.db");
  struct Case {
    Args args;
    int status;
    std::string says;   // on standard error, or on standard output for --help
  };
  const Case cases[] = {
      {{"demo"}, 2, "--db is required"},
      {{"demo", "--db", a, "--rows", "0"}, 2, "--rows"},
      {{"demo", "--db", a, "--rows", "many"}, 2, "--rows"},
      {{"demo", "--db", a, "--year", "2026"}, 2, "--year"},
      {{"demo", "--db", dir.file("missing/a.db")}, 1, "existing folder"},
      {{"demo", "--help"}, 0, "--rows"},
  };
  for (const Case& c : cases) {
    const auto run = run_plema(c.args);
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.args.back() << "\n" << said;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(PlemaDemo, SuggestedExportWritesTheAnnouncedLines) {
  TempDir dir;
  const auto demo = run_plema({"demo", "--db", dir.file("demo.db")});
  ASSERT_EQ(demo.status, 0) << demo.err;
  std::smatch expected, command;
  ASSERT_TRUE(std::regex_search(demo.out, expected, std::regex(R"(expected +(\d+) lines)")));
  ASSERT_TRUE(std::regex_search(demo.out, command, std::regex(R"(\n +plema (export [^\n]+))")));

  // The suggested command line, word by word (the test folder needs no quotes).
  std::istringstream words(command[1]);
  const Args args{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  const auto run = run_plema(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "FIN DEL PROCESO\n");
  std::ifstream file(dir.file("plema.txt"), std::ios::binary);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line); ++lines)
    ASSERT_EQ(line.size(), 248u) << "line " << lines + 1;   // 247 characters and CR
  EXPECT_EQ(lines, std::stoul(expected[1]));
}

}  // namespace
