// How a run and a command end.
#include "hostapp/run/outcome.h"

#include "hostapp/lib/escape.h"

namespace hostapp::run {

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return terminal_text(text);
}

}  // namespace hostapp::run
