// Runs in two threads at once: each keeps its own output file, named when
// its run began, whatever the other run does to the shared globals.
#include <thread>

#include "support/export_fixture.h"

namespace plema_test {
namespace {

class ThreadsTest : public ExportTest {};

TEST_F(ThreadsTest, ConcurrentRunKeepsItsOwnFile) {
  Insert({{.VALOR = 1, .NOMBRE = "first"}, {.NIT = "2", .VALOR = 2, .NOMBRE = "second"}});
  const std::string other = dir_ + "/a-much-longer-name-for-the-other-run-so-that-it-passes-sixty-characters.txt";
  RunResult inner;
  RunResult outer = Run({.at_first_row = [&] {
    // While this run has its file open, another thread exports the same
    // voucher to another file, changing GLO.INPUT on the way.
    std::thread t([&] { inner = Run({.out = other}); });
    t.join();
  }});
  ASSERT_EQ(outer.messages.size(), 1u);
  EXPECT_EQ(outer.messages[0].text, "FIN DEL PROCESO");
  ASSERT_EQ(inner.messages.size(), 1u);
  EXPECT_EQ(inner.messages[0].text, "FIN DEL PROCESO");
  std::vector<std::string> lines = OutputLines();
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(ReadLines(other, 247), lines);
}

}  // namespace
}  // namespace plema_test
