// What reaches a terminal: names and paths with control bytes shown escaped
// on standard error and in plema history, and the progress bar of a run
// without movements. Through the real program, on every database.
#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_export_cases.h"

namespace plema_test {

// A company and an output path holding ESC, BEL and a newline: the period
// not found, the refused file name and the journal's rows name them
// escaped, never raw.
TEST_P(PlemaExport, ControlBytesInNamesAndPathsReachTheTerminalEscaped) {
  const std::string company = "C\x1B[2J\x07\nX";
  const std::string path = dir_.file("no-folder/n\x1B]0;t\x07\n.txt");
  const PlemaRun missing = run_plema(args({"--company", company}));
  const PlemaRun unmade = run_plema(args({"--out", path}));
  const PlemaRun history = run_plema({"history", "--db", db});
  struct Case {
    const char* name;
    const PlemaRun& run;
    int status;
    std::string said;
    std::string escaped;
  } cases[] = {{"period not found", missing, 1, missing.err, "company 'C\\x1B[2J\\x07\\x0AX'"},
               {"file name refused", unmade, 2, unmade.err, "n\\x1B]0;t\\x07\\x0A.txt"},
               {"history", history, 0, history.out, "C\\x1B[2J\\x07\\x0AX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.status, c.status) << c.said;
    for (const char raw : {'\x1B', '\x07'}) EXPECT_EQ(c.said.find(raw), std::string::npos) << c.said;
    EXPECT_NE(c.said.find(c.escaped), std::string::npos) << c.escaped << " in " << c.said;
  }
}

// A selection without movements on a terminal: the bar, if drawn, never
// grows past its width (the share of a count of 0 is never computed).
TEST_P(PlemaExport, TheBarOfARunWithoutMovementsStaysWithinItsWidth) {
  const PlemaRun r = run_plema_on_terminal(args({"--voucher", "20", "--erase"}));
  EXPECT_EQ(r.status, 0) << r.out;
  for (std::size_t at = r.out.find('['); at != std::string::npos; at = r.out.find('[', at + 1)) {
    const std::size_t end = r.out.find_first_of("\r\n", at);
    const std::string drawn = r.out.substr(at, end - at);
    if (drawn.find('%') != std::string::npos) {
      EXPECT_LE(drawn.size(), 47u) << drawn;
    }
  }
}

}  // namespace plema_test
