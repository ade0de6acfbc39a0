// Runs in two threads at once: each keeps its own output file, named when
// its run began, whatever the other run does to the shared globals.
#include <filesystem>
#include <thread>

#include "host/vordal.h"
#include "hostapp/lib/run_observer.h"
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

// A host that runs several windows at once hands GLO.INPUT and GLO.BORRA to
// the next window on the run's notice that it has taken them: the notice
// comes once, after the count and before the statement of the movements,
// and what the globals say after it changes nothing of this run.
TEST_F(ThreadsTest, RunTellsWhenItHasTakenItsFileNameAndReadsItNoMore) {
  Insert({{.VALOR = 1, .NOMBRE = "first"}, {.NIT = "2", .VALOR = 2, .NOMBRE = "second"}});
  write_file(out_, "an old line that erasing drops\r\n");
  const std::string other = dir_ + "/another-window.txt";
  std::vector<hostapp::RunStep> steps;
  bool statement_before_notice = false;
  hostapp::set_run_observer([&](hostapp::RunStep step) {
    steps.push_back(step);
    if (step != hostapp::RunStep::FileNameTaken) return;
    statement_before_notice = read_file(trace_).find(" FILTRADO MCN ") != std::string::npos;
    vordal::GLO.INPUT.set(other);   // the next window fills the globals
    vordal::GLO.BORRA.set("N");
  });
  RunResult r = Run();
  hostapp::set_run_observer({});
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
  using S = hostapp::RunStep;
  const std::vector<S> expected{S::CountStarts, S::CountEnded, S::FileNameTaken, S::CountStarts,
                                S::CountEnded};
  EXPECT_EQ(steps, expected);
  EXPECT_FALSE(statement_before_notice);
  EXPECT_EQ(OutputLines().size(), 3u);   // erased: the old line is gone
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace plema_test
