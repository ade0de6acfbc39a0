// plema export: runs the parameter window headless, filled as a person would
// fill it, and reports every message box as one line on standard error.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/host_run.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/cli/window_options.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/verify/verify.h"
#include "hostapp/verify/write_summary.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"

namespace hostapp::cli {
namespace {

constexpr const char* kFinished = "FIN DEL PROCESO";
constexpr const char* kMissingFields = "Indique Campos de Pantalla";
// `--out -` names standard output.
constexpr const char* kStandardOutput = "/dev/stdout";

// The CPC key of a period the window looked for and did not find.
struct MissingPeriod {
  std::string company, year, month;
  std::string reason;     // why the row found is no period; empty for no row
  std::string failure;    // the database's error when the lookup itself failed
};

constexpr std::string_view kNoPeriodRow = "no CPC row has that key";

// A message as one line: a driver's message may span several.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// What the run wrote, on one line after its end message, and a warning for
// each line that `plema verify` would call an error (the first few).
void print_summary(const WriteSummary& summary, const std::string& path, double seconds) {
  std::fprintf(stderr, "wrote %s in %.2f s\n", totals_line(summary.findings().totals).c_str(), seconds);
  for (const Problem& p : summary.errors()) {
    const std::string column = p.column > 0 ? ", column " + std::to_string(p.column) : "";
    std::fprintf(stderr, "warning: line %llu of this run%s: %s\n", static_cast<unsigned long long>(p.line),
                 column.c_str(), p.message.c_str());
  }
  const std::uint64_t errors = summary.findings().errors;
  if (errors > summary.errors().size())
    std::fprintf(stderr, "warning: and %llu more errors in the lines of this run: plema verify %s lists them\n",
                 static_cast<unsigned long long>(errors - summary.errors().size()),
                 path == kStandardOutput ? "FILE" : path.c_str());
}

// Quiet, the messages wait for the run's end: a run that ends well prints
// nothing, one that does not prints them all.
int run_export(const std::string& db, WindowOptions o, bool quiet) {
  if (o.out == "-") o.out = kStandardOutput;
  HostRun run(db, o);

  auto backend = std::make_shared<platform::ScriptedBackend>(window_actions(o));
  ProgressBar bar(stderr, !quiet);
  std::string last_message;
  std::vector<std::string> held;
  backend->on_message = [&](const platform::RecordedMessage& m) {
    bar.clear();
    if (quiet)
      held.push_back(one_line(m.text));
    else
      std::fprintf(stderr, "%s\n", one_line(m.text).c_str());
    last_message = m.text;
    // A stop message (a period lookup that failed, say) ends the script:
    // nobody is there to read it and choose what to do next.
    if (m.icon == platform::Icon::Stop) backend->stop_script();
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
                            text(platform::cstr(key.MES)), {}, {}};
    if (*vordal::FileError())
      missing->failure = vordal::Error();
    else if (vordal::Error() != kNoPeriodRow)
      missing->reason = vordal::Error();
    backend->stop_script();
    return 2;
  });

  // The module takes the name without its trailing blanks.
  const std::string out(platform::clip(o.out));
  WriteSummary summary;   // counts what the run writes, as it is written
  const auto started = std::chrono::steady_clock::now();
  platform::install_backend(backend);
  run.procedure()();
  platform::install_backend(nullptr);
  summary.finish();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  set_period_browser({});
  bar.clear();

  const bool finished = !missing && last_message == kFinished;
  if (!finished)
    for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
  if (missing) {
    if (!missing->failure.empty())
      std::fprintf(stderr, "%s\n", one_line(missing->failure).c_str());
    else
      std::fprintf(stderr, "period %s-%s not found for company '%s' (table CPC)%s%s\n",
                   missing->year.c_str(), missing->month.c_str(), missing->company.c_str(),
                   missing->reason.empty() ? "" : ": ", one_line(missing->reason).c_str());
    return kExitFailed;
  }
  if (last_message == kMissingFields) {
    // The window's message names no field: say which option it was.
    if (std::string blank = blank_options(o); !blank.empty()) {
      const bool one = blank.find(',') == std::string::npos;
      std::fprintf(stderr, "the option%s %s %s empty or blank: give %s a value\n", one ? "" : "s",
                   blank.c_str(), one ? "is" : "are", one ? "it" : "each");
    }
  }
  if (!finished) return kExitFailed;
  if (!quiet) print_summary(summary, out, took.count());
  return kExitOk;
}

const Registration registration{
    "export", "export one voucher of an accounting period to the interface file",
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto options = std::make_shared<WindowOptions>();
      auto quiet = std::make_shared<bool>(false);
      add_db_option(sub, *db);
      add_window_options(sub, *options, true);
      sub.add_flag("-q,--quiet", *quiet,
                   "print nothing after a run that ends with \"FIN DEL PROCESO\" (no bar, no "
                   "summary); a run that fails still says why");
      sub.footer(
          "Runs the parameter window without showing it. Exit status: 0 when the run ended "
          "with \"FIN DEL PROCESO\", 1 for any other message or when the window kept the "
          "parameters back, 2 for a wrong command line. After \"FIN DEL PROCESO\" a line sums "
          "up what the run wrote (documents, lines, debits and credits, time) unless --quiet. "
          "--out - writes the file to standard output.");
      return [db, options, quiet] { return run_export(*db, *options, *quiet); };
    }};

}  // namespace
}  // namespace hostapp::cli
