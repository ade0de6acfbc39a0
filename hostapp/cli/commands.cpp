// The registry of the plema program's commands.
#include "hostapp/cli/commands.h"

namespace hostapp::cli {
namespace {

// Holds the commands that static Registration objects add and commands() lists.
std::vector<Command>& registry() {
  // Built on first use, so a Registration in another file may run before this file's own statics
  // are initialised.
  static std::vector<Command> entries;
  return entries;
}

}  // namespace

Registration::Registration(std::string name, std::string description, Setup setup) {
  registry().push_back({std::move(name), std::move(description), std::move(setup)});
}

const std::vector<Command>& commands() { return registry(); }

std::string shell_word(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789_-./:@%+=,") == std::string::npos)
    return s;
  std::string q = "'";
  // A quote closes the word, adds an escaped quote and reopens: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace hostapp::cli
