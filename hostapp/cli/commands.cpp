// The table of the plema program's commands.
#include "hostapp/cli/commands.h"

#include <cstring>

// The bounds of the section the rows are linked into, set by the linker.
extern "C" const hostapp::cli::Command __start_plema_commands[];
extern "C" const hostapp::cli::Command __stop_plema_commands[];

namespace hostapp::cli {

std::span<const Command> commands() { return {__start_plema_commands, __stop_plema_commands}; }

const Command* find_command(std::string_view name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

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
