#pragma once
// How a run and a command end: the exit statuses, the two failures a
// command reports, and a message made one line. Shared by the run layer and
// the commands above it.
#include <functional>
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

// A warning of the run layer reaches the user through the teller the
// command sets once (the program prints it after its own name: "plema
// export: warning: ..."); the run layer itself prints nothing.
void set_warning_teller(std::function<void(const std::string&)> tell);
void tell_warning(const std::string& warning);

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
