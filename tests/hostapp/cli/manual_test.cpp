// The manual pages and the bash completion stay in step with the program:
// every option that `plema COMMAND --help` lists is in the command's manual
// page and is offered by the completion, and every command is offered too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_plema.h"

namespace plema_test {
namespace {

const std::string kShare = std::string(PLEMA_SOURCE_DIR) + "/share";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The words of a section of a help text ("Options:", "Subcommands:") that
// start its lines: "-q,--quiet" gives -q and --quiet.
std::vector<std::string> help_words(const std::string& help, const std::string& section) {
  std::vector<std::string> words;
  std::istringstream lines(help);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == section;
      continue;
    }
    std::smatch m;
    if (!inside || !std::regex_search(line, m, std::regex(R"(^  ([^ ]+))"))) continue;
    std::istringstream names(m[1].str());
    for (std::string name; std::getline(names, name, ',');) words.push_back(name);
  }
  return words;
}

// What the completion offers for the words typed so far (the last is the
// one being completed).
std::set<std::string> completion(const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& w : words) array += " '" + w + "'";
  const std::string script = "source '" + kShare + "/bash-completion/completions/plema' && COMP_WORDS=(" +
                             array + ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                             " && _plema && printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string command = "bash -c \"$PLEMA_COMPLETION_SCRIPT\" 2>/dev/null";
  setenv("PLEMA_COMPLETION_SCRIPT", script.c_str(), 1);
  std::set<std::string> offered;
  if (std::FILE* out = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out)) {
      std::string word(line);
      if (!word.empty() && word.back() == '\n') word.pop_back();
      if (!word.empty()) offered.insert(word);
    }
    pclose(out);
  }
  return offered;
}

// The option as a manual page writes it: every "-" escaped.
std::string in_roff(const std::string& option) {
  std::string text;
  for (char c : option) text += c == '-' ? std::string("\\-") : std::string(1, c);
  return text;
}

TEST(Manual, EveryOptionOfTheHelpIsInTheManualPageAndTheCompletion) {
  const PlemaRun top = run_plema({"--help"});
  ASSERT_EQ(top.status, 0) << top.err;
  const std::vector<std::string> commands = help_words(top.out, "Subcommands:");
  ASSERT_GE(commands.size(), 5u) << top.out;

  const std::set<std::string> first = completion({"plema", ""});
  for (const std::string& command : commands) EXPECT_TRUE(first.count(command)) << command;
  const std::string main_page = read_text(kShare + "/man/man1/plema.1");
  ASSERT_FALSE(main_page.empty());
  for (const std::string& option : help_words(top.out, "Options:")) {
    EXPECT_NE(main_page.find(in_roff(option)), std::string::npos) << "plema.1 lacks " << option;
    EXPECT_TRUE(first.count(option)) << "completion lacks " << option;
  }

  for (const std::string& command : commands) {
    const PlemaRun help = run_plema({command, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::vector<std::string> options = help_words(help.out, "Options:");
    EXPECT_GE(options.size(), 2u) << help.out;
    const std::string page = read_text(kShare + "/man/man1/plema-" + command + ".1");
    ASSERT_FALSE(page.empty()) << "no manual page for " << command;
    EXPECT_NE(main_page.find("plema\\-" + command + " (1)"), std::string::npos)
        << "plema.1 does not refer to plema-" << command;
    const std::set<std::string> offered = completion({"plema", command, "-"});
    for (const std::string& option : options) {
      // A whole word: --erase is not found in --erase-all.
      const std::regex word(std::regex_replace(in_roff(option), std::regex(R"(\\)"), R"(\\)") +
                            "([^A-Za-z\\\\-]|$)");
      EXPECT_TRUE(std::regex_search(page, word)) << "plema-" << command << ".1 lacks " << option;
      EXPECT_TRUE(offered.count(option)) << "completion of " << command << " lacks " << option;
    }
  }
}

// The options of a help text that take a value, with the value's name as
// the help shows it ("--period YYYY-MM" gives {"--period", "YYYY-MM"}).
std::vector<std::pair<std::string, std::string>> valued_options(const std::string& help) {
  std::vector<std::pair<std::string, std::string>> options;
  std::istringstream lines(help);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == "Options:";
      continue;
    }
    std::smatch m;
    if (inside && std::regex_search(line, m, std::regex(R"(^  (?:-\w,)?(--[a-z-]+) ([^ ]+))")) &&
        m[2].str() != "REQUIRED" && std::regex_match(m[2].str(), std::regex(R"([A-Z][A-Za-z.|=_-]*)")))
      options.emplace_back(m[1].str(), m[2].str());
  }
  return options;
}

// Each value is named as the manual page names it, never by the parser's
// type ("TEXT", "INT:NONNEGATIVE", "UINT:UINT in [10 - 50000000]"); after
// an option that takes a value, the completion offers no option.
TEST(Manual, EachValueIsNamedAsTheManualPageNamesIt) {
  const std::vector<std::string> commands = help_words(run_plema({"--help"}).out, "Subcommands:");
  ASSERT_GE(commands.size(), 5u);
  std::size_t checked = 0;
  for (const std::string& command : commands) {
    const PlemaRun help = run_plema({command, "--help"});
    EXPECT_FALSE(std::regex_search(help.out, std::regex(R"(\b(TEXT|U?INT|FLOAT)\b|:NONNEGATIVE| in \[)")))
        << command << " --help shows a parser's type\n" << help.out;
    const std::string page = read_text(kShare + "/man/man1/plema-" + command + ".1");
    for (const auto& [option, value] : valued_options(help.out)) {
      ++checked;
      EXPECT_NE(page.find(".BI " + in_roff(option) + " \" " + in_roff(value) + "\""), std::string::npos)
          << "plema-" << command << ".1 does not name the value of " << option << " " << value;
      for (const std::string& offered : completion({"plema", command, option, ""}))
        EXPECT_NE(offered[0], '-') << "after " << command << " " << option << " the completion offers " << offered;
    }
  }
  EXPECT_GE(checked, 30u);
}

TEST(Manual, CompletionOffersTheTransferTypes) {
  for (const char* command : {"export", "gui"})
    EXPECT_EQ(completion({"plema", command, "--type", ""}), (std::set<std::string>{"N", "L", "P"}))
        << command;
  EXPECT_EQ(completion({"plema", "export", "--type", "L", "--qu"}), (std::set<std::string>{"--quiet"}));
}

}  // namespace
}  // namespace plema_test
