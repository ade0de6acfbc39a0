#pragma once
// A call of the module's procedure with the real window, on the calling
// thread (the QApplication's): the Qt backend and the period browser are the
// thread's for the call.
#include <string>
#include <vector>

#include "hostapp/gui/gui_plugin.h"
#include "platform/scripted_backend.h"

namespace hostapp::gui {

// Calls `procedure` with `starting` played into its window first (the
// starting values of the entries), then the user goes on; `hooks` are told
// of the export the user starts. Answers the text of the last message box
// shown, "" when none.
std::string run_with_window(void (*procedure)(), std::vector<platform::Action> starting,
                            const ExportHooks& hooks = {});

}  // namespace hostapp::gui
