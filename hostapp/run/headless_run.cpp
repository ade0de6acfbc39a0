#include "hostapp/run/headless_run.h"

#include <chrono>

#include "host/vordal.h"
#include "hostapp/run/outcome.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/begin_run_state.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/last_read.h"
#include "hostapp/lib/run_observer.h"
#include "platform/text.h"
#include "procedure/module_interface.h"

namespace hostapp::run {
namespace {

std::mutex window_lock;

}  // namespace

HeadlessWindow::HeadlessWindow(std::vector<platform::Action> actions, std::string file, bool erase)
    : ScriptedBackend(std::move(actions)), file_(std::move(file)), erase_(erase) {}

// The lock is taken and both globals set before the event is handed back, so whoever handles
// "Aceptar" already finds them filled in.
platform::Event HeadlessWindow::next_event(platform::Window& w) {
  platform::Event e = ScriptedBackend::next_event(w);
  if (e.kind == platform::EventKind::Accepted && e.control == plema::controls::kAceptar) take();
  return e;
}

void HeadlessWindow::run_step(RunStep step) {
  switch (step) {
    case RunStep::CountStarts:
      // A count that starts with the lock already let go leaves counting_ false, so its end does
      // not take the lock again and hold up the other windows.
      counting_ = lock_.owns_lock();
      release();
      break;
    case RunStep::CountEnded:
      if (counting_) take();
      counting_ = false;
      break;
    case RunStep::FileNameTaken:
      release();
      break;
  }
}

void HeadlessWindow::take() {
  // Locking a std::mutex twice from one thread is undefined, so a window that already holds it
  // keeps it and leaves the globals as they are.
  if (lock_.owns_lock()) return;
  lock_ = std::unique_lock(window_lock);
  vordal::GLO.INPUT.set(file_);   // a file name is bytes: never converted
  vordal::GLO.BORRA.set(erase_ ? "S" : "N");
}

void HeadlessWindow::message(std::string_view text, std::string_view caption, platform::Icon icon) {
  release();
  // Only the last message is kept: a run may tell of thousands of problems,
  // each told as it comes, and its memory does not grow with them.
  last_ = {std::string(text), std::string(caption), icon};
  if (on_message) on_message(last_);
  // A stop message (a period lookup that failed, say) ends the script:
  // nobody is there to read it and choose what to do next.
  if (icon == platform::Icon::Stop) stop_script();
}

void HeadlessWindow::close(platform::Window& w) {
  release();
  ScriptedBackend::close(w);
}

std::string HeadlessWindow::last_message() const {
  return last_.text;
}

void HeadlessWindow::release() {
  if (lock_.owns_lock()) lock_.unlock();
}

std::string missing_period_text(const MissingPeriod& m) {
  if (!m.failure.empty()) return one_line(m.failure);
  // Without a company the key cannot be the one meant: say where it comes from.
  const std::string no_company =
      m.company.empty() && m.reason.empty()
          ? ": no company is set (give --company CIA, or the host setting CIAUSR in table VSV)"
          : "";
  // A period that has no row at all is told how one comes there.
  const std::string add =
      m.company.empty() || !m.reason.empty()
          ? ""
          : ": add its row to table CPC; for sample data, plema demo --period " + terminal_text(m.year) + "-" +
                terminal_text(m.month) + " --company " + terminal_text(m.company) + " adds it with a payroll";
  return "period " + terminal_text(m.year) + "-" + terminal_text(m.month) + " not found for company '" +
         terminal_text(m.company) + "' (table CPC)" +
         (m.reason.empty() ? "" : ": " + one_line(m.reason)) + no_company + add;
}

bool HeadlessResult::finished() const { return !missing && last_message == plema::kEndMessage; }

HeadlessResult run_headless(Module::Procedure procedure, const std::shared_ptr<HeadlessWindow>& window) {
  HeadlessResult result;
  // Captures `result` by reference, so it must be unset before this function returns.
  set_period_browser([&]() -> std::uint8_t {
    const vordal::CPCRecord& key = vordal::CPC();
    auto text = [](std::string_view field) { return to_utf8(platform::clip(field)); };
    result.missing = MissingPeriod{text(platform::cstr(key.CIA)), text(platform::cstr(key.ANO)),
                                   text(platform::cstr(key.MES)), {}, {}};
    // A database error fills `failure`, a row that was found but refused fills `reason`; when no
    // row was found both stay empty, which missing_period_text() tells apart.
    if (*vordal::FileError())
      result.missing->failure = vordal::Error();
    else if (!last_read_found_no_row())
      result.missing->reason = vordal::Error();
    window->stop_script();
    return vordal::kCancelled;
  });
  set_run_observer([&](RunStep step) { window->run_step(step); });
  const auto started = std::chrono::steady_clock::now();
  // The settings and the period the run reads, and its movements, read one
  // state of the database.
  begin_run_state();
  platform::install_backend(window);
  procedure();
  platform::install_backend(nullptr);
  set_run_observer({});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  set_period_browser({});
  result.seconds = took.count();
  result.last_message = window->last_message();
  return result;
}

}  // namespace hostapp::run
