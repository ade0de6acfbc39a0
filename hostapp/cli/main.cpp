// plema: the stand-in host. Parses the command line and runs one command.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/version.h"
#include "hostapp/run/interruption.h"
#include "platform/file_names.h"

namespace hostapp::cli {

namespace {

// The usage line of the program: its commands.
void print_usage() {
  std::cerr << "usage: plema {";
  bool first = true;
  for (auto& entry : commands()) {
    std::cerr << (first ? "" : "|") << entry.name;
    first = false;
  }
  std::cerr << "} [options]   (plema COMMAND --help for details)\n";
}

bool is_command(std::string_view word) {
  for (auto& entry : commands())
    if (entry.name == word) return true;
  return false;
}

// The commands that write an interface file: a signal ends them with the
// line that says what became of it, from the first moment of the process.
bool writes_exports(std::string_view word) {
  return word == "export" || word == "gui" || word == "batch";
}

bool is_program_option(std::string_view word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// Options given before the command belong to it: says so with the line as
// it should be typed. Returns false when the line does not start that way.
bool options_before_command(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '-' || is_program_option(argv[1])) return false;
  int command = 1;
  while (command < argc && !is_command(argv[command])) ++command;
  if (command == argc) {
    std::cerr << "plema: no command given before " << argv[1] << "\n";
    print_usage();
    return true;
  }
  std::string line = std::string("plema ") + argv[command];
  for (int i = 1; i < argc; ++i)
    if (i != command) line += " " + shell_word(argv[i]);
  std::cerr << "plema: options go after the command: " << line << "\n";
  print_usage();
  return true;
}

// With --json the command's outcome is one JSON object on standard output,
// also when it ends before its own report.
bool wants_json(CLI::App* sub) {
  const CLI::Option* json = sub->get_option_no_throw("--json");
  return json && json->count() > 0;
}

}  // namespace

}  // namespace hostapp::cli

int main(int argc, char** argv) {
  platform::hold_standard_streams();   // before anything opens a file
  using namespace hostapp::cli;
  if (argc > 1 && writes_exports(argv[1])) hostapp::run::watch_signals();
  CLI::App app{"PLEMA: exports a payroll voucher to the ERP's fixed-width interface file"};
  app.require_subcommand(1, 1);
  // A single-value option given twice takes the last: a script can override
  // what an earlier part of the line set.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_version_flag("-V,--version", version_text, "print the versions of plema and its libraries");
  std::map<CLI::App*, std::function<int()>> runs;
  for (auto& entry : commands()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.description);
    runs[sub] = entry.setup(*sub);
  }
  // A first word that is no option and no command would be reported as a
  // missing command: name it instead.
  if (argc > 1 && argv[1][0] != '-' && !is_command(argv[1])) {
    std::cerr << "plema: unknown command " << argv[1] << "\n";
    print_usage();
    return kExitUsage;
  }
  if (options_before_command(argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // The line could not be read, but it asked for JSON: say so in JSON too.
    CLI::App* sub = argc > 1 && is_command(argv[1]) ? app.get_subcommand(argv[1]) : nullptr;
    if (sub && sub->get_option_no_throw("--json") &&
        std::find(argv + 2, argv + argc, std::string_view("--json")) != argv + argc)
      print_json(outcome_json("usage error", kExitUsage, e.what()));
    app.exit(e);
    print_usage();
    return kExitUsage;
  }
  for (auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    try {
      return run();
    } catch (const UsageError& e) {
      if (wants_json(sub)) print_json(outcome_json("usage error", kExitUsage, e.what()));
      std::cerr << "plema " << sub->get_name() << ": " << e.what() << "\n"
                << "usage: plema " << sub->get_name() << " [options]   (plema " << sub->get_name()
                << " --help for details)\n";
      return kExitUsage;
    } catch (const std::exception& e) {   // CommandFailure, or what a library threw
      if (wants_json(sub)) print_json(outcome_json("failed", kExitFailed, e.what()));
      std::cerr << "plema " << sub->get_name() << ": " << e.what() << "\n";
      return kExitFailed;
    }
  }
  return kExitUsage;
}
