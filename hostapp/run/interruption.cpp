#include "hostapp/run/interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linefile.h"

namespace hostapp::run {
namespace {

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

std::mutex& step_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&, int)>& step() {
  static std::function<void(const std::string&, int)> s;
  return s;
}

std::function<void(const std::string&, int)>& document() {
  static std::function<void(const std::string&, int)> d;
  return d;
}

void take_step(const std::string& line, int status) {
  std::lock_guard lock(step_mutex());
  if (step()) step()(line, status);
  if (document()) document()(line, status);
}

[[noreturn]] void end_on(int sig, const SignalReport& report) {
  using State = platform::DroppedFile::State;
  const auto dropped = platform::drop_line_files();
  if (report) {
    report(sig, signal_name(sig), dropped);
    _exit(128 + sig);
  }
  std::string text = std::string("plema: stopped by ") + signal_name(sig);
  if (dropped.empty()) text += ": no output file was touched, each keeps its earlier content";
  for (const auto& f : dropped) {
    switch (f.state) {
      case State::Kept: text += "; " + f.name + " keeps its earlier content"; break;
      case State::InPlace: text += "; " + f.name + " was written in place and holds the lines written so far"; break;
      case State::Published: text += "; " + f.name + " had already been written in full"; break;
    }
  }
  take_step(text, 128 + sig);
  text += "\n";
  if (isatty(STDERR_FILENO)) text.insert(0, "\r\033[K");   // over a progress bar
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  _exit(128 + sig);
}

}  // namespace

void set_interruption_step(std::function<void(const std::string& line, int status)> s) {
  std::lock_guard lock(step_mutex());
  step() = std::move(s);
}

void clear_interruption_step() { set_interruption_step({}); }

void set_signal_document(std::function<void(const std::string& line, int status)> print) {
  std::lock_guard lock(step_mutex());
  document() = std::move(print);
}

void end_exports_on_signals(SignalReport report) {
  static std::once_flag once;
  std::call_once(once, [&report] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    // Blocked here, and so in every thread started later: only the watcher
    // takes them, in an ordinary thread where it may lock and unlink.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, report = std::move(report)] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      end_on(sig, report);
    }).detach();
  });
}

}  // namespace hostapp::run
