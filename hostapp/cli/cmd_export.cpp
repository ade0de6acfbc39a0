// plema export: runs the parameter window headless, filled as a person would
// fill it, and reports every message box as one line on standard error.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "host/vordal.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/cli/window_options.h"
#include "hostapp/encoding.h"
#include "hostapp/host.h"
#include "hostapp/module_loader.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"

namespace hostapp::cli {
namespace {

constexpr const char* kFinished = "FIN DEL PROCESO";

// The CPC key of a period the window looked for and did not find.
struct MissingPeriod {
  std::string company, year, month;
};

// A message as one line: a driver's message may span several.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int run_export(const std::string& db, const WindowOptions& o) {
  open_host_database(db);   // checks it; the procedure's thread connects itself
  Module module;
  set_database(db);
  apply_host_options(o);
  if (!o.trace_file.empty()) {
    std::string error;
    if (!open_trace_file(o.trace_file, &error))
      throw UsageError(fmt::format("cannot open the trace file {}: {}", o.trace_file, error));
  }

  auto backend = std::make_shared<platform::ScriptedBackend>(window_actions(o));
  ProgressBar bar(stderr);
  std::string last_message;
  backend->on_message = [&](const platform::RecordedMessage& m) {
    bar.clear();
    std::fprintf(stderr, "%s\n", one_line(m.text).c_str());
    last_message = m.text;
  };
  // The bar shows the progress only while the export runs (busy cursor).
  backend->on_redisplay = [&](platform::Window&, int) {
    if (backend->busy())
      bar.show(vordal::GLO.TREG.load());
    else
      bar.clear();
  };

  // Without a person to choose a period, the browser gives up at once and the
  // window is closed: the period the window looked for is reported.
  std::optional<MissingPeriod> missing;
  set_period_browser([&]() -> std::uint8_t {
    const vordal::CPCRecord& key = vordal::CPC();
    auto text = [](std::string_view field) { return to_utf8(platform::clip(field)); };
    missing = MissingPeriod{text(platform::cstr(key.CIA)), text(platform::cstr(key.ANO)),
                            text(platform::cstr(key.MES))};
    backend->stop_script();
    return 2;
  });

  platform::install_backend(backend);
  module.procedure()();
  platform::install_backend(nullptr);
  set_period_browser({});
  bar.clear();
  close_trace_file();
  disconnect();

  if (missing) {
    std::fprintf(stderr, "period %s-%s not found for company '%s' (table CPC)\n",
                 missing->year.c_str(), missing->month.c_str(), missing->company.c_str());
    return kExitFailed;
  }
  return last_message == kFinished ? kExitOk : kExitFailed;
}

const Registration registration{
    "export", "export one voucher of an accounting period to the interface file",
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      add_db_option(sub, *db);
      add_window_options(sub, *options, true);
      sub.footer(
          "Runs the parameter window without showing it. Exit status: 0 when the run ended "
          "with \"FIN DEL PROCESO\", 1 for any other message or when the window kept the "
          "parameters back, 2 for a wrong command line.");
      return [db, options] { return run_export(*db, *options); };
    }};

}  // namespace
}  // namespace hostapp::cli
