#pragma once
// The plema program's commands. Each command lives in a file of its own and
// registers itself with a static Registration; main() parses the command line
// and runs the one chosen. A command's run function returns the exit status:
// 0 success, 1 the work failed (a message said why), 2 a wrong command line.
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace hostapp::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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

// A message as one line: a driver's message may span several.
std::string one_line(std::string text);

// A usage error found after parsing (a bad value): printed with the usage
// line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work of a command failed: the message is printed as one line, exit
// status 1.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hostapp::cli
