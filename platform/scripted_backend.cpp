/*
 * Plays the queued actions in order and logs the calls it receives. Typed and chosen actions go
 * through the window's own type() and choose(), so its variables have changed before the event is
 * returned. next_ marks the first action not yet played and moves past an action even when the
 * window refuses it.
 */
#include "platform/scripted_backend.h"

namespace platform {

Action Action::type(int entry, std::string text) { return {Kind::Type, entry, std::move(text)}; }
Action Action::choose(int radio) { return {Kind::Choose, radio, {}}; }
Action Action::press(int button) { return {Kind::Press, button, {}}; }
Action Action::reject(int entry) { return {Kind::Reject, entry, {}}; }
Action Action::focus() { return {Kind::Focus, 0, {}}; }
Action Action::close() { return {Kind::Close, 0, {}}; }

ScriptedBackend::ScriptedBackend(std::vector<Action> actions) : actions_(std::move(actions)) {}

void ScriptedBackend::stop_script() { next_ = actions_.size(); }

void ScriptedBackend::record(Step::Kind kind, int value) {
  Step s{kind, value, 1};
  // Step equality leaves out the count, so a new step matches a run of any length. Redisplays of
  // 5, 5, 5 give one step with count 3; a select in between would start a new one.
  if (!steps_.empty() && steps_.back() == s)
    ++steps_.back().count;
  else
    steps_.push_back(s);
}

void ScriptedBackend::open(Window&) { record(Step::Kind::Open, 0); }
void ScriptedBackend::close(Window&) { record(Step::Kind::Close, 0); }

Event ScriptedBackend::next_event(Window& w) {
  // An action the window cannot take (typing into a button) is passed over.
  while (next_ < actions_.size()) {
    const Action& a = actions_[next_++];
    switch (a.kind) {
      case Action::Kind::Type:
        // A result of 0 means the window refused the action: the break leaves the switch and the
        // loop goes on to the next one.
        if (int c = w.type(a.control, a.text)) return {EventKind::Accepted, c};
        break;
      case Action::Kind::Choose:
        // The event carries the option group's number, not the radio's.
        if (int c = w.choose(a.control)) return {EventKind::Accepted, c};
        break;
      case Action::Kind::Press:
        return {EventKind::Accepted, a.control};
      case Action::Kind::Reject:
        return {EventKind::RejectedEntry, a.control};
      case Action::Kind::Focus:
        return {EventKind::GainFocus, 0};
      case Action::Kind::Close:
        return {EventKind::CloseWindow, 0};
    }
  }
  // Once the actions have run out, each further call gives this again, so a window that refuses
  // one close is asked once more.
  return {EventKind::CloseWindow, 0};
}

void ScriptedBackend::handled(Window&, const Event&, bool) {}

void ScriptedBackend::redisplay(Window& w, int control) {
  if (control == 0) ++redisplays_;
  record(Step::Kind::Redisplay, control);
  if (on_redisplay) on_redisplay(w, control);
}

void ScriptedBackend::select(Window&, int control) {
  focus_ = control;
  record(Step::Kind::Select, control);
}

void ScriptedBackend::beep(int frequency, int) { record(Step::Kind::Beep, frequency); }

void ScriptedBackend::set_busy(Window&, bool busy) {
  busy_ = busy;
  record(Step::Kind::Busy, busy ? 1 : 0);
}

void ScriptedBackend::message(std::string_view text, std::string_view caption, Icon icon) {
  messages_.push_back({std::string(text), std::string(caption), icon});
  if (on_message) on_message(messages_.back());
}

}  // namespace platform
