// plema gui: shows the parameter window, its entries preset from the command
// line, and lets the user run the export from it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/run/host_run.h"
#include "hostapp/run/interruption.h"
#include "hostapp/run/module_loader.h"
#include "hostapp/run/window_journal.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/gui/gui_plugin.h"
#include "procedure/module_interface.h"

namespace hostapp::cli {

using hostapp::run::HostRun;
using hostapp::run::watch_signals;
using hostapp::run::WindowJournal;

namespace {

// What works where the window cannot be shown.
constexpr const char* kWhatWorks =
    "run it in a desktop session (DISPLAY or WAYLAND_DISPLAY naming a running one), or export without "
    "the window: plema export --db DB --year YYYY --month MM --out FILE";

// QT_QPA_PLATFORM's platform, without its options ("vnc:port=0" is "vnc").
std::string qt_platform() {
  const char* v = std::getenv("QT_QPA_PLATFORM");
  const std::string value = v ? v : "";
  return value.substr(0, value.find(':'));
}

// A platform that shows the window on no screen: nobody could use it, and
// the window would wait for them forever.
bool shows_on_no_screen(const std::string& platform) { return platform == "offscreen" || platform == "minimal"; }

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return !qt_platform().empty();
}

// The presets as the entries' starting values: what `export` types, without
// "Aceptar" (the user presses it) and without the entries left empty.
std::vector<platform::Action> starting_values(const WindowOptions& o) {
  std::vector<platform::Action> actions = window_actions(o);
  std::erase_if(actions, [](const platform::Action& a) {
    return a.kind == platform::Action::Kind::Press ||
           (a.kind == platform::Action::Kind::Type && a.text.empty());
  });
  return actions;
}

int run_gui(const std::string& db, const WindowOptions& o) {
  if (o.out == "-")
    throw UsageError("--out - is standard output, which plema export writes to; the window "
                     "writes a file: give its name");
  // Without the plug-in no display helps: say that first.
  const std::string plugin_file = plugin_path("libplema_gui.so");
  std::error_code ec;
  if (!std::filesystem::exists(plugin_file, ec))
    throw CommandFailure(plugin_file + " is not there: the window is not installed; install it (the "
                         "package plema-gui), or use plema export");
  if (const std::string platform = qt_platform(); shows_on_no_screen(platform)) {
    std::fprintf(stderr, "plema gui: QT_QPA_PLATFORM=%s shows the window on no screen, where nobody can use it; %s\n",
                 platform.c_str(), kWhatWorks);
    return kExitFailed;
  }
  if (!has_display()) {
    std::fprintf(stderr, "plema gui: there is no display to show the window on; %s\n", kWhatWorks);
    return kExitFailed;
  }
  watch_signals();   // before the plug-in and its libraries start any thread
  // The window is a plug-in of its own: without it the host still exports.
  std::unique_ptr<SharedLibrary> plugin;
  try {
    plugin = std::make_unique<SharedLibrary>(plugin_file, "the window plug-in");
  } catch (const ModuleError& e) {
    throw CommandFailure(std::string(e.what()) +
                         "; the window is not installed: install it, or use plema export");
  }
  auto run_window = reinterpret_cast<gui::RunWindow>(plugin->symbol(gui::kRunWindowSymbol));
  HostRun run(db, o);
  WindowJournal journal(db, [](const std::string& line) { std::fprintf(stderr, "plema gui: %s\n", line.c_str()); });
  gui::WindowRun window{run.procedure(), starting_values(o), journal.hooks(), {}, {}};
  if (run_window(&window) != 0) throw CommandFailure("cannot show the window: " + window.error);
  journal.finish();
  const std::string& last = window.last_message;
  return last == plema::kEndMessage ? kExitOk : kExitFailed;
}

PLEMA_COMMAND command{
    "gui", "show the parameter window, its entries preset from the options",
    Files::Exports, JsonOption::None,
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      add_db_option(sub, *db);
      add_window_options(sub, *options, false);
      sub.footer(
          "The options give the window's starting values; the user can change them and "
          "starts the export with \"Aceptar\"; that export is recorded in the journal of "
          "exports (plema history). The window writes a file: --out - is refused. Exit "
          "status: 0 when the export ended with \"FIN DEL PROCESO\", 1 when the window was "
          "left otherwise, 2 for a wrong command line.");
      return [db, options] { return run_gui(*db, *options); };
    }};

}  // namespace
}  // namespace hostapp::cli
