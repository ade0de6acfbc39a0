#include "hostapp/gui/gui_plugin.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostapp/gui/window_session.h"

namespace {

// Qt's messages while the application starts: its platform plugin tells why
// it cannot reach a display in warnings, then stops the process with a fatal
// message that blames the installation. They are kept off standard error; a
// fatal one becomes one plain line and exit status 1 instead of an abort.
bool starting = false;
std::string start_reason;

// Remarks Qt makes on every start in a bare session, of no use to the user.
bool is_noise(const QString& text) {
  return text.contains(QStringLiteral("XDG_RUNTIME_DIR")) ||
         text.contains(QStringLiteral("does not support raise()")) ||
         text.contains(QStringLiteral("does not support activateWindow()"));
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "plema gui: the window cannot be shown: no usable display%s%s%s; run it in a "
                 "desktop session (DISPLAY or WAYLAND_DISPLAY naming a running one), or export "
                 "without the window: plema export --db DB --year YYYY --month MM --out FILE\n",
                 start_reason.empty() ? "" : " (", start_reason.c_str(), start_reason.empty() ? "" : ")");
    std::fflush(stderr);
    std::_Exit(1);   // Qt aborts once this returns
  }
  if (is_noise(text)) return;
  if (starting) {
    const bool platform = context.category && std::string_view(context.category).starts_with("qt.qpa");
    if (platform && start_reason.empty()) start_reason = text.simplified().toStdString();
    return;
  }
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

extern "C" int plema_gui_run_window(hostapp::gui::WindowRun* window) noexcept {
  hostapp::gui::WindowRun& run = *window;
  try {
    static int argc = 1;
    static char name[] = "plema";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(on_qt_message);
    starting = true;
    // QApplication takes the whole locale from the environment; plema
    // keeps of it only what the program chose at its start (the messages),
    // so numbers stay as in the C locale in the window's run too.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, locale.c_str());
    starting = false;
    run.last_message = hostapp::gui::run_with_window(run.procedure, std::move(run.starting), run.hooks);
    return 0;
  } catch (const std::exception& e) {
    run.error = e.what();
  } catch (...) {
    run.error = "the window stopped on an error it cannot name";
  }
  return 1;
}

extern "C" const char* plema_gui_qt_version() noexcept { return qVersion(); }
