#pragma once
// How a run and a command end: the exit statuses, the two failures a
// command reports, and a message made one line. Shared by the run layer and
// the commands above it.
#include <stdexcept>
#include <string>

namespace hostapp::run {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A message as one line: a driver's message may span several (a line end
// becomes a blank), and any other control byte is shown escaped (\xNN), so
// that a name in it cannot move the cursor or change the terminal.
std::string one_line(std::string text);

// Every line a command prints starts with its name ("plema export"); the
// command sets it once, and a warning the run layer prints carries it:
// "plema export: warning: ...".
void set_command_name(std::string name);
void print_warning_line(const std::string& warning);

// A wrong value found after parsing (a bad name, a database that is not
// there): printed with the usage line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work failed: the message is printed as one line, exit status 1.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hostapp::run
