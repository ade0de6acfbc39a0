#include "hostapp/run/interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

struct Steps {
  std::mutex mutex;
  unsigned long next = 0;
  std::vector<std::pair<unsigned long, std::function<void(Interruption&)>>> list;
};

Steps& steps() {
  static Steps s;
  return s;
}

// The step after every registered one, set once by watch_signals().
std::function<void(Interruption&)>& last_step() {
  static std::function<void(Interruption&)> step;
  return step;
}

sigset_t held_signals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

std::string one_line_of(int sig, const std::vector<platform::DroppedFile>& dropped) {
  using State = platform::DroppedFile::State;
  std::string text = std::string("plema: stopped by ") + signal_name(sig);
  if (dropped.empty()) text += ": no output file was touched, each keeps its earlier content";
  for (const auto& f : dropped) {
    switch (f.state) {
      case State::Kept: text += "; " + f.name + " keeps its earlier content"; break;
      case State::InPlace: text += "; " + f.name + " was written in place and holds the lines written so far"; break;
      case State::Published: text += "; " + f.name + " had already been written in full"; break;
    }
  }
  return text;
}

// How the line that names the signal reaches the user, set once.
std::function<void(const std::string&)>& signal_teller() {
  static std::function<void(const std::string&)> tell;
  return tell;
}

// The registered steps and the last one, on the signal `i`.
void take_steps(Interruption& i) {
  {
    Steps& s = steps();
    std::lock_guard lock(s.mutex);
    for (auto& [id, step] : s.list) step(i);
  }
  if (last_step()) last_step()(i);
}

// The steps, on a thread of their own, and the watcher's wait for them.
struct Ending {
  std::mutex mutex;
  std::condition_variable over;
  bool done = false;
  Interruption i;
};

[[noreturn]] void end_on(int sig) {
  Interruption i;
  i.sig = sig;
  i.name = signal_name(sig);
  i.dropped = platform::drop_line_files();
  i.line = one_line_of(sig, i.dropped);
  i.status = 128 + sig;
  // Whatever a step waits for (a database that another connection holds,
  // a server that stopped answering), the process ends soon after the
  // signal: the steps get kStepsDeadline, and what they could not finish
  // by then is left as a killed run leaves it.
  auto ending = std::make_shared<Ending>();
  ending->i = i;
  std::thread([ending] {
    take_steps(ending->i);
    std::lock_guard lock(ending->mutex);
    ending->done = true;
    ending->over.notify_all();
  }).detach();
  {
    std::unique_lock lock(ending->mutex);
    if (ending->over.wait_for(lock, kStepsDeadline, [&] { return ending->done; }))
      i = ending->i;
    else
      i.line += "; the run's journal row could not be completed in time and stays unfinished";
  }
  if (!i.told && signal_teller()) signal_teller()(i.line);
  _exit(i.status);
}

}  // namespace

InterruptionStep::InterruptionStep(std::function<void(Interruption&)> step) {
  Steps& s = steps();
  std::lock_guard lock(s.mutex);
  id_ = ++s.next;
  s.list.emplace_back(id_, std::move(step));
}

InterruptionStep::~InterruptionStep() {
  Steps& s = steps();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.list, [this](const auto& entry) { return entry.first == id_; });
}

void hold_signals() noexcept {
  const sigset_t set = held_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void set_signal_teller(std::function<void(const std::string&)> tell) { signal_teller() = std::move(tell); }

void watch_signals(std::function<void(Interruption&)> last) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    last_step() = std::move(last);
    // Blocked here, and so in every thread started later: only the watcher
    // takes them, in an ordinary thread where it may lock and unlink.
    hold_signals();
    const sigset_t set = held_signals();
    // One that came before: nothing has been done yet that it could stop
    // half way, so the process ends now, as it would a moment later.
    const timespec at_once{};
    if (const int sig = sigtimedwait(&set, nullptr, &at_once); sig > 0) end_on(sig);
    std::thread([set] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      end_on(sig);
    }).detach();
  });
}

}  // namespace hostapp::run
