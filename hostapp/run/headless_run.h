#pragma once
// One run of the parameter window with nothing shown, filled as a person
// fills it: what plema export does once and plema batch does in several
// threads at once.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/run/module_loader.h"
#include "hostapp/lib/run_observer.h"
#include "platform/scripted_backend.h"

namespace hostapp::run {

// The window of a headless run. GLO.INPUT and GLO.BORRA, which the window's
// file-name entry and erase option are bound to, are one for the whole
// process, while a person fills one window at a time. So the window lock lets
// one window at a time hold them: from the moment its file name and erase
// choice are filled in and "Aceptar" is pressed until the run tells it has
// its own copy of both (RunStep::FileNameTaken, as it prepares its file), or
// until a message or the window's end, whichever comes first. Everything
// after that runs alongside the other threads.
//
// While the run counts the movements before it has taken the name, it waits
// on the database with nothing of its own to keep: the lock is let go for
// the count and taken again after it, the name and the erase choice set
// again.
//
// A stop message ends the script: nobody is there to read it and choose
// what to do next.
//
// The erase choice is therefore not played as a click on the option (that
// would write GLO.BORRA while another window holds it) but set with the file
// name once "Aceptar" is pressed.
class HeadlessWindow : public platform::ScriptedBackend {
 public:
  // `actions` end with "Aceptar"; `file` is the name as the entry holds it.
  HeadlessWindow(std::vector<platform::Action> actions, std::string file, bool erase);

  platform::Event next_event(platform::Window& w) override;
  void message(std::string_view text, std::string_view caption, platform::Icon icon) override;
  void close(platform::Window& w) override;

  // Where the run stands (the data library tells it).
  void run_step(RunStep step);

  // The text of the last message box, "" when none was shown. Only that one
  // is kept (messages() stays empty): on_message is told each as it comes.
  std::string last_message() const;

 private:
  void take();
  void release();
  std::string file_;
  bool erase_;
  platform::RecordedMessage last_;   // text "" when no message was shown
  std::unique_lock<std::mutex> lock_;
  bool counting_ = false;   // the lock let go for the count
};

// The CPC key of a period the window looked for and did not find.
struct MissingPeriod {
  std::string company, year, month;   // UTF-8
  std::string reason;     // why the row found is no period; empty for no row
  std::string failure;    // the database's error when the lookup itself failed
};

// What to tell the user of it, on one line.
std::string missing_period_text(const MissingPeriod& missing);

struct HeadlessResult {
  std::string last_message;              // "" when no message box was shown
  std::optional<MissingPeriod> missing;  // the window was closed for want of the period
  double seconds = 0;                    // the procedure's call
  bool finished() const;                 // ended with "FIN DEL PROCESO"
};

// Calls the procedure once on the calling thread with `window` installed as
// its backend. Without a person to choose a period, the period browser gives
// up at once and the window is closed: the period looked for is reported.
HeadlessResult run_headless(Module::Procedure procedure, const std::shared_ptr<HeadlessWindow>& window);

}  // namespace hostapp::run
