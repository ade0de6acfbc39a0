#pragma once
// The window plug-in's entry point. plema loads libplema_gui.so only for
// `plema gui` and looks this function up by name, so that a headless export
// maps no Qt library and a host without the window still exports.
#include <functional>
#include <string>
#include <vector>

#include "platform/scripted_backend.h"

namespace hostapp::gui {

// The window's entries as its export reads them, taken when it starts: the
// texts in the window's own characters (Windows-1252), the file name as the
// bytes the file is opened by.
struct WindowExport {
  std::string year, month, voucher, type, file;
  bool erase = false;
};

// What the host is told of the export the user starts with "Aceptar": it
// starts (the window turns busy) and it is over (the window is no longer
// busy; the end message, if any, has been answered). `ended` answers the
// warnings about what the export wrote (a selection of no movements, a
// document that does not balance), one a line, which the window shows
// before it closes; "" when there is none. Both run on the
// window's thread, the one that writes the file. Either may be empty.
struct ExportHooks {
  std::function<void(const WindowExport&)> starts;
  std::function<std::string(const std::string& last_message)> ended;
};

// One call of the module's procedure in the real window.
struct WindowRun {
  void (*procedure)() = nullptr;          // the module's procedure
  std::vector<platform::Action> starting; // played first: the entries' starting values
  ExportHooks hooks;
  std::string last_message;               // out: the text of the last message box, "" when none
  std::string error;                      // out: why no window could be shown
};

// The name of the entry point, and its type.
inline constexpr const char* kRunWindowSymbol = "plema_gui_run_window";
using RunWindow = int (*)(WindowRun* run);

// The Qt version the plug-in runs with, for plema --version.
inline constexpr const char* kQtVersionSymbol = "plema_gui_qt_version";
using QtVersion = const char* (*)();

}  // namespace hostapp::gui

// Starts Qt on the calling thread and calls the procedure with the window.
// 0 when the window was shown (run->last_message tells how the export
// ended), 1 when no window could be shown (run->error says why). Nothing is
// thrown back to the caller. WindowRun is the plug-in's own C++ struct: the
// plug-in is built with the program, never on its own.
extern "C" int plema_gui_run_window(hostapp::gui::WindowRun* run) noexcept;

extern "C" const char* plema_gui_qt_version() noexcept;
