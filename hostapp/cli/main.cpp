// plema: the stand-in host. Parses the command line and runs one command.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "hostapp/cli/commands.h"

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

}  // namespace

}  // namespace hostapp::cli

int main(int argc, char** argv) {
  using namespace hostapp::cli;
  CLI::App app{"PLEMA: exports a payroll voucher to the ERP's fixed-width interface file"};
  app.require_subcommand(1, 1);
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    print_usage();
    return kExitUsage;
  }
  for (auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    try {
      return run();
    } catch (const UsageError& e) {
      std::cerr << "plema " << sub->get_name() << ": " << e.what() << "\n"
                << "usage: plema " << sub->get_name() << " [options]   (plema " << sub->get_name()
                << " --help for details)\n";
      return kExitUsage;
    } catch (const std::exception& e) {   // CommandFailure, or what a library threw
      std::cerr << "plema " << sub->get_name() << ": " << e.what() << "\n";
      return kExitFailed;
    }
  }
  return kExitUsage;
}
