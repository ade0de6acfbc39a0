#pragma once
// The Qt Widgets backend of the window system: shows each open window as a
// dialog built from its description and hands what the user does to the
// window as events. Needs a QApplication and runs on its thread.
//
// While the window is busy (an export in hand) a redisplay of the whole
// window is paced: at most about 30 a second reach the widgets, each followed
// by a pass of Qt's events without user input, so the progress bar paints
// and per-row redisplays stay cheap. Message boxes are modal, with one OK
// button, over the window opened last. While the backend lives, input made
// before a window showed what it shows now is dropped (FreshInput).
#include <QElapsedTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/qt/fresh_input.h"
#include "platform/scripted_backend.h"
#include "platform/window.h"

class QDialog;
class QWidget;

namespace platform::qt {

class WindowDialog;

class QtBackend final : public Backend {
 public:
  // Throws std::logic_error when no QApplication exists or the calling
  // thread is not its thread.
  QtBackend();
  ~QtBackend() override;

  // The dialog of the window opened last and still open; nullptr when none.
  QDialog* dialog() const;

  // Actions played into the next window opened, as if the user did them
  // first (the starting values of its entries), before the user goes on:
  // typing, choosing, pressing and closing; other actions are passed over.
  void start_with(std::vector<Action> actions) { starting_ = std::move(actions); }

  // Called with each message box's text once it is answered.
  std::function<void(std::string_view text)> on_message;
  // A message box of the host's own (a warning about the export), shown as
  // the module's are, with the exclamation icon, and not passed to
  // on_message.
  void warn(std::string_view text);
  // Called when a window turns busy (its export starts) and when it is no
  // longer busy (the export is over), with the window as it is then.
  std::function<void(Window& w, bool busy)> on_busy;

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
  WindowDialog* find(const Window& w) const;
  void show_box(std::string_view text, std::string_view caption, Icon icon);

  std::unique_ptr<FreshInput> fresh_;
  std::map<const Window*, std::unique_ptr<WindowDialog>> dialogs_;
  std::vector<const Window*> opened_;   // in the order of opening
  std::vector<Action> starting_;
  QElapsedTimer paced_;
  bool busy_ = false;
};

// The widget showing control `number` of a dialog made by this backend;
// nullptr when there is none.
QWidget* control_widget(const QDialog* dialog, int number);

}  // namespace platform::qt
