// How a run and a command end.
#include "hostapp/run/outcome.h"

#include <cstdio>

#include "hostapp/lib/escape.h"

namespace hostapp::run {
namespace {

std::string& command_name() {
  static std::string name = "plema";
  return name;
}

}  // namespace

void set_command_name(std::string name) { command_name() = std::move(name); }

void print_warning_line(const std::string& warning) {
  std::fprintf(stderr, "%s: warning: %s\n", command_name().c_str(), warning.c_str());
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return terminal_text(text);
}

}  // namespace hostapp::run
