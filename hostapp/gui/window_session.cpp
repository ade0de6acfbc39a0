#include "hostapp/gui/window_session.h"

#include <memory>

#include "hostapp/gui/period_browser.h"
#include "hostapp/lib/host_setup.h"
#include "platform/qt/qt_backend.h"
#include "platform/text.h"
#include "procedure/module_interface.h"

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

std::string text_of(platform::Window& w, int control) {
  const platform::Binding* b = w.binding(control);
  return b ? b->text() : std::string();
}

// The entries the export reads, as they stand when it starts; the file by
// the name the export opens, without its trailing blanks.
WindowExport entries_of(platform::Window& w) {
  namespace c = plema::controls;
  return {text_of(w, c::kYear),
          text_of(w, c::kMonth),
          text_of(w, c::kVoucher),
          text_of(w, c::kTransferType),
          std::string(platform::clip(text_of(w, c::kFile))),
          text_of(w, c::kErase) == "S"};
}

}  // namespace

std::string run_with_window(void (*procedure)(), std::vector<platform::Action> starting,
                            const ExportHooks& hooks) {
  auto backend = std::make_shared<platform::qt::QtBackend>();
  backend->start_with(std::move(starting));
  std::string last;
  backend->on_message = [&last](std::string_view text) { last = text; };
  platform::qt::QtBackend& shown = *backend;
  backend->on_busy = [&last, &hooks, &shown](platform::Window& w, bool busy) {
    if (busy) {
      last.clear();   // the export's own messages from here on
      if (hooks.starts) hooks.starts(entries_of(w));
    } else if (hooks.ended) {
      // Said in the window, which is still open, as well as by the host.
      if (const std::string warning = hooks.ended(last); !warning.empty()) shown.warn(warning);
    }
  };
  Installed installed(backend);
  procedure();
  return last;
}

}  // namespace hostapp::gui
