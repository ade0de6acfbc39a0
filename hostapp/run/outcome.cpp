// How a run and a command end.
#include "hostapp/run/outcome.h"

#include "hostapp/lib/escape.h"

namespace hostapp::run {
namespace {

// Built on first use, so a warning told while other files' statics are still being initialised
// finds a constructed, empty teller.
std::function<void(const std::string&)>& warning_teller() {
  static std::function<void(const std::string&)> tell;
  return tell;
}

}  // namespace

void set_warning_teller(std::function<void(const std::string&)> tell) { warning_teller() = std::move(tell); }

void tell_warning(const std::string& warning) {
  // Without a teller the warning is dropped, since calling an empty std::function would throw.
  if (warning_teller()) warning_teller()(warning);
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return terminal_text(text);
}

}  // namespace hostapp::run
