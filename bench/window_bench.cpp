// Benchmark, not a test: one export run twice in one process, through the
// real window (Qt; offscreen when there is no display) and headless, so that
// what the window's progress costs shows as the ratio of the two times.
//
//   plema_bench_window --db DB --year YYYY --month MM --out FILE [export options]
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <CLI/CLI.hpp>

#include "hostapp/run/outcome.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/run/headless_run.h"
#include "hostapp/run/host_run.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/gui/window_session.h"
#include "procedure/module_interface.h"

namespace {


// Seconds taken by `run`, and whether it ended with "FIN DEL PROCESO".
struct Timed {
  double seconds = 0;
  bool finished = false;
};

Timed timed(const std::function<std::string()>& run) {
  auto start = std::chrono::steady_clock::now();
  std::string last = run();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), last == plema::kEndMessage};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hostapp::run;
  using hostapp::cli::add_db_option;
  using hostapp::cli::add_window_options;
  CLI::App app{"times one export through the real window and headless"};
  std::string db;
  WindowOptions o;
  add_db_option(app, db);
  add_window_options(app, o, true);
  CLI11_PARSE(app, argc, argv);
  o.erase = true;   // both runs write the same file anew

  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  try {
    HostRun host(db, o);
    // The same headless run as plema export's.
    auto headless_once = [&] {
      auto window = std::make_shared<HeadlessWindow>(window_actions(o, false), o.out, o.erase);
      return run_headless(host.procedure(), window).last_message;
    };
    headless_once();   // a warm-up: both timed runs find the database in the cache
    Timed headless = timed(headless_once);
    // The window's message boxes are answered as soon as they show.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    answer.start(1);
    Timed window = timed([&] { return hostapp::gui::run_with_window(host.procedure(), window_actions(o)); });

    std::printf("headless %.3f s, window %.3f s, ratio %.2f\n", headless.seconds, window.seconds,
                window.seconds / headless.seconds);
    if (!headless.finished || !window.finished) {
      std::fprintf(stderr, "a run did not end with \"%s\"\n", plema::kEndMessage);
      return kExitFailed;
    }
    return kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plema_bench_window: %s\n", e.what());
    return kExitFailed;
  }
}
