#include "hostapp/gui/gui_plugin.h"

#include <QApplication>

#include "hostapp/gui/window_session.h"

extern "C" int plema_gui_run_window(hostapp::gui::WindowRun& run) {
  try {
    static int argc = 1;
    static char name[] = "plema";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    run.last_message = hostapp::gui::run_with_window(run.procedure, std::move(run.starting));
    return 0;
  } catch (const std::exception& e) {
    run.error = e.what();
    return 1;
  }
}
