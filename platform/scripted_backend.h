#pragma once
// The scripted backend: plays a list of user actions against a window, with
// nothing shown, and records what the window did (message boxes, redisplays,
// focus changes, the busy cursor). For headless runs and tests.
//
// Actions are played one per event the window asks for; when they run out,
// the user closes the window. Redisplays are recorded folded: a run of equal
// steps is one step with a count, so a redisplay per row stays cheap.
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform {

struct Action {
  enum class Kind { Type, Choose, Press, Reject, Focus, Close };
  Kind kind = Kind::Close;
  int control = 0;
  std::string text;

  static Action type(int entry, std::string text);  // then Accepted for the entry
  static Action choose(int radio);                   // then Accepted for its option group
  static Action press(int button);                   // Accepted for the button
  static Action reject(int entry);                   // RejectedEntry for the entry
  static Action focus();                             // GainFocus for the window
  static Action close();                             // CloseWindow
};

struct RecordedMessage {
  std::string text, caption;
  Icon icon = Icon::None;
  bool operator==(const RecordedMessage&) const = default;
};

struct Step {
  enum class Kind { Open, Close, Redisplay, Select, Busy, Beep };
  Kind kind = Kind::Open;
  int value = 0;               // the control (0: all), busy 1/0, the beep's frequency
  long count = 1;              // equal steps in a row
  bool operator==(const Step& o) const { return kind == o.kind && value == o.value; }
};

class ScriptedBackend : public Backend {
 public:
  explicit ScriptedBackend(std::vector<Action> actions = {});

  // Drops the actions not played yet: the window is closed at its next event.
  void stop_script();

  const std::vector<RecordedMessage>& messages() const { return messages_; }
  const std::vector<Step>& steps() const { return steps_; }
  long redisplays() const { return redisplays_; }   // of the whole window
  int focus() const { return focus_; }              // the control selected last
  bool busy() const { return busy_; }

  // Called after each redisplay / message box is recorded.
  std::function<void(Window&, int control)> on_redisplay;
  std::function<void(const RecordedMessage&)> on_message;

  void open(Window& w) override;
  void close(Window& w) override;
  Event next_event(Window& w) override;
  void handled(Window& w, const Event& e, bool skip_default) override;
  void redisplay(Window& w, int control) override;
  void select(Window& w, int control) override;
  void beep(int frequency, int duration) override;
  void set_busy(Window& w, bool busy) override;
  void message(std::string_view text, std::string_view caption, Icon icon) override;

 private:
  void record(Step::Kind kind, int value);
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  std::vector<RecordedMessage> messages_;
  std::vector<Step> steps_;
  long redisplays_ = 0;
  int focus_ = 0;
  bool busy_ = false;
};

}  // namespace platform
