#include "hostapp/gui/window_session.h"

#include <memory>

#include "hostapp/gui/period_browser.h"
#include "hostapp/lib/host_setup.h"
#include "platform/qt/qt_backend.h"

namespace hostapp::gui {
namespace {

// The thread's window backend and period browser, for as long as it lives.
class Installed {
 public:
  explicit Installed(std::shared_ptr<platform::Backend> backend) {
    platform::install_backend(std::move(backend));
    install_period_browser();
  }
  ~Installed() {
    set_period_browser({});
    platform::install_backend(nullptr);
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace

std::string run_with_window(void (*procedure)(), std::vector<platform::Action> starting) {
  auto backend = std::make_shared<platform::qt::QtBackend>();
  backend->start_with(std::move(starting));
  std::string last;
  backend->on_message = [&last](std::string_view text) { last = text; };
  Installed installed(backend);
  procedure();
  return last;
}

}  // namespace hostapp::gui
