// The table of commands: the program's first code decides from a command's
// row, before any option is known, whether a signal waits for the watcher
// and whether its end is one JSON object; the row must say what the
// command's options do.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hostapp/cli/commands.h"

namespace plema_test {
namespace {

using hostapp::cli::Command;
using hostapp::cli::commands;
using hostapp::cli::Files;
using hostapp::cli::JsonOption;

// A command with --json has a row that says so, and one without has a row
// that does not: otherwise a signal or a refused line would print an object
// nobody asked for, or none where --json asked for one.
TEST(Commands, EachRowSaysWhetherItsCommandTakesJson) {
  ASSERT_FALSE(commands().empty());
  std::set<std::string> names;
  for (const Command& c : commands()) {
    EXPECT_TRUE(names.insert(c.name).second) << "two rows for " << c.name;
    CLI::App app;
    CLI::App* sub = app.add_subcommand(c.name, c.description);
    c.setup(*sub);
    EXPECT_EQ(sub->get_option_no_throw("--json") != nullptr, c.json != JsonOption::None) << c.name;
  }
}

// The commands that write interface files are the three that export; each
// of the others leaves a signal to end it as it ends any program, or, with
// --json, tells it in its one object.
TEST(Commands, TheCommandsThatExportSayThatTheyWriteExports) {
  const std::set<std::string> exporting = {"export", "gui", "batch"};
  for (const Command& c : commands())
    EXPECT_EQ(c.files == Files::Exports, exporting.count(c.name) == 1) << c.name;
  const std::set<std::string> telling = {"export", "batch", "verify", "history"};
  for (const Command& c : commands())
    EXPECT_EQ(c.json == JsonOption::OutcomeAndSignals, telling.count(c.name) == 1) << c.name;
}

}  // namespace
}  // namespace plema_test
