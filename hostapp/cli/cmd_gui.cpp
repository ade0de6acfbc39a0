// plema gui: shows the parameter window, its entries preset from the command
// line, and lets the user run the export from it.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/host_run.h"
#include "hostapp/cli/window_options.h"
#include "hostapp/gui/window_session.h"

namespace hostapp::cli {
namespace {

constexpr const char* kFinished = "FIN DEL PROCESO";

// Qt's messages while the application starts: its platform plugin tells
// why it cannot reach a display in warnings, then stops the process with a
// fatal message that blames the installation. Kept off standard error; a
// fatal one becomes one plain line and exit status 1 instead of an abort.
bool starting = false;
std::string start_reason;

// Warnings Qt gives on every start in a bare session, of no use to the user.
bool is_noise(const QString& text) {
  return text.contains(QStringLiteral("XDG_RUNTIME_DIR")) ||
         text.contains(QStringLiteral("does not support raise()")) ||
         text.contains(QStringLiteral("does not support activateWindow()"));
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "plema gui: the window cannot be shown: no usable display%s%s%s; run it in a "
                 "desktop session (DISPLAY or WAYLAND_DISPLAY naming a running one), or set "
                 "QT_QPA_PLATFORM=offscreen to run it unseen\n",
                 start_reason.empty() ? "" : " (", start_reason.c_str(), start_reason.empty() ? "" : ")");
    std::fflush(stderr);
    std::_Exit(kExitFailed);
  }
  if (is_noise(text)) return;
  if (starting) {
    const bool platform = context.category && std::string_view(context.category).starts_with("qt.qpa");
    if (platform && start_reason.empty()) start_reason = text.simplified().toStdString();
    return;
  }
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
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
  if (!has_display()) {
    std::fprintf(stderr,
                 "plema gui: there is no display to show the window on; run it in a desktop "
                 "session (DISPLAY or WAYLAND_DISPLAY set), or set QT_QPA_PLATFORM\n");
    return kExitFailed;
  }
  HostRun run(db, o);
  static int argc = 1;
  static char name[] = "plema";
  static char* argv[] = {name, nullptr};
  qInstallMessageHandler(on_qt_message);
  starting = true;
  QApplication app(argc, argv);
  starting = false;
  std::string last = gui::run_with_window(run.procedure(), starting_values(o));
  return last == kFinished ? kExitOk : kExitFailed;
}

const Registration registration{
    "gui", "show the parameter window, its entries preset from the options",
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      add_db_option(sub, *db);
      add_window_options(sub, *options, false);
      sub.footer(
          "The options give the window's starting values; the user can change them and "
          "starts the export with \"Aceptar\". Exit status: 0 when the export ended with "
          "\"FIN DEL PROCESO\", 1 when the window was left otherwise, 2 for a wrong command "
          "line.");
      return [db, options] { return run_gui(*db, *options); };
    }};

}  // namespace
}  // namespace hostapp::cli
