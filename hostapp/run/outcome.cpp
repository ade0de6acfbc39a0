// How a run and a command end.
#include "hostapp/run/outcome.h"

namespace hostapp::run {

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace hostapp::run
