/*
 * Looks a step's name up in a comma-separated environment list, stopping the process on an exact
 * match.
 */
#include "platform/test_stops.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace platform {

void stop_here_for_tests(const char* step) {
  // Read once, at the first call; later changes to the environment go unseen.
  static const char* const wanted = std::getenv("PLEMA_STOP_AT");
  if (!wanted) return;
  const std::string_view name(step);
  for (std::string_view list(wanted); !list.empty();) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) {
      std::raise(SIGSTOP);
      return;
    }
    // Without the npos case, npos + 1 would wrap to 0 and the loop never end.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
}

}  // namespace platform
