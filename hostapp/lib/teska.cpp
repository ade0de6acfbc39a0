// The host's period browser: the one installed for the calling thread, or an
// answer of "no choice" when the host runs without a window.
#include "host/teska.h"

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"

namespace hostapp {
namespace {

std::function<std::uint8_t()>& period_browser() {
  thread_local std::function<std::uint8_t()> browser;
  return browser;
}

}  // namespace

void set_period_browser(std::function<std::uint8_t()> browser) {
  period_browser() = std::move(browser);
}

}  // namespace hostapp

namespace teska {

void TSK_BRWCPC() {
  auto& browser = hostapp::period_browser();
  vordal::GLOBALRESPONSE() = browser ? browser() : vordal::kCancelled;
}

}  // namespace teska
