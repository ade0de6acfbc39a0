// The host's period browser: the one installed for the calling thread, or an
// answer of "no choice" when the host runs without a window.
#include "host/teska.h"

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/thread_data.h"

namespace hostapp {

void set_period_browser(std::function<std::uint8_t()> browser) {
  thread_data().period_browser = std::move(browser);
}

}  // namespace hostapp

namespace teska {

void TSK_BRWCPC() {
  auto& browser = hostapp::thread_data().period_browser;
  vordal::GLOBALRESPONSE() = browser ? browser() : vordal::kCancelled;
}

}  // namespace teska
