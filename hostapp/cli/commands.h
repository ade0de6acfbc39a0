#pragma once
// The plema program's commands. Each command lives in a file of its own and
// registers itself with a static Registration; main() parses the command line
// and runs the one chosen. A command's run function returns the exit status:
// 0 success, 1 the work failed (a message said why), 2 a wrong command line.
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostapp/run/outcome.h"

namespace hostapp::cli {

// A command ends as a run does: with the run layer's exit statuses, and by
// throwing its two failures (outcome.h), which main() prints.
using hostapp::run::CommandFailure;
using hostapp::run::kExitFailed;
using hostapp::run::kExitOk;
using hostapp::run::kExitUsage;
using hostapp::run::UsageError;

// Called with the command's subcommand to add its options; returns the
// function that runs the command once the line is parsed.
using Setup = std::function<std::function<int()>(CLI::App& sub)>;

struct Registration {
  Registration(std::string name, std::string description, Setup setup);
};

// The commands registered, in the order they registered.
struct Command {
  std::string name, description;
  Setup setup;
};
const std::vector<Command>& commands();

// A word as the shell reads it back: quoted unless it is plain.
std::string shell_word(const std::string& s);

}  // namespace hostapp::cli
