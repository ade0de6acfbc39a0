// plema demo: loads the sample period once, says how to export it, and the
// export it suggests writes the lines it announced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "hostapp/support/host_db.h"
#include "hostapp/support/run_plema.h"

namespace {

using plema_test::plema;
using plema_test::TempDir;

std::string count(const std::string& db, const std::string& sql) {
  auto connection = hostapp::connect(db);
  auto rows = connection->query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return std::string(rows->text(0));
}

TEST(PlemaDemo, LoadsOnceAndRefusesToDoubleThePeriod) {
  TempDir dir;
  const std::string db = dir.file("demo.db");
  const auto first = plema("demo --db " + db + " --rows 1200");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("2026-11"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("plema export --db " + db + " --year 2026 --month 11 --out " +
                              dir.file("plema.txt") + " --erase"),
            std::string::npos)
      << first.output;

  const auto again = plema("demo --db " + db);
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("already holds 1200 movements of voucher 206 in 2026-11"),
            std::string::npos)
      << again.output;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN"), "1200");
}

TEST(PlemaDemo, BadCommandLinesSayWhatIsWrong) {
  TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"demo", 2, "--db is required"},
      {"demo --db " + dir.file("a.db") + " --rows 0", 2, "--rows"},
      {"demo --db " + dir.file("a.db") + " --rows many", 2, "--rows"},
      {"demo --db " + dir.file("a.db") + " --year 2026", 2, "--year"},
      {"demo --db " + dir.file("missing/a.db"), 1, "existing folder"},
      {"demo --help", 0, "--rows"},
  };
  for (const Case& c : cases) {
    const auto run = plema(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(PlemaDemo, SuggestedExportWritesTheAnnouncedLines) {
  if (plema("export --help").output.find("--month") == std::string::npos)
    GTEST_SKIP() << "plema export is not built";
  TempDir dir;
  const auto demo = plema("demo --db " + dir.file("demo.db"));
  ASSERT_EQ(demo.status, 0) << demo.output;
  std::smatch expected, command;
  ASSERT_TRUE(std::regex_search(demo.output, expected, std::regex(R"(expected +(\d+) lines)")));
  ASSERT_TRUE(std::regex_search(demo.output, command, std::regex(R"(\n +plema (export [^\n]+))")));

  const auto run = plema(command[1]);
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream file(dir.file("plema.txt"), std::ios::binary);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line); ++lines)
    ASSERT_EQ(line.size(), 248u) << "line " << lines + 1;   // 247 characters and CR
  EXPECT_EQ(lines, std::stoul(expected[1]));
}

}  // namespace
