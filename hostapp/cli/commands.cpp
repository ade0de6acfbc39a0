// The registry of the plema program's commands.
#include "hostapp/cli/commands.h"

namespace hostapp::cli {
namespace {

std::vector<Command>& registry() {
  static std::vector<Command> entries;
  return entries;
}

}  // namespace

Registration::Registration(std::string name, std::string description, Setup setup) {
  registry().push_back({std::move(name), std::move(description), std::move(setup)});
}

const std::vector<Command>& commands() { return registry(); }

}  // namespace hostapp::cli
