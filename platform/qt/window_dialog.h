#pragma once
// The Qt dialog of one window: widgets built from the window's description,
// placed in pixels from its dialog units (horizontal: units x the font's
// average character width / 4, vertical: units x its height / 8), refreshed
// from the window's variables, and what the user does queued and handed out
// as the window's events, one at a time.
#include <QDialog>
#include <QPointer>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/scripted_backend.h"
#include "platform/window.h"

class QButtonGroup;
class QEventLoop;

namespace platform::qt {

// The widget of a control carries its number in this property.
inline constexpr char kControlProperty[] = "plemaControl";

class WindowDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WindowDialog(Window& window, QWidget* parent = nullptr);
  ~WindowDialog() override;

  QWidget* control(int number) const;   // nullptr when it has no widget

  // Runs Qt's events until the user does something the window can take: a
  // typed entry (its text then in the variable), a chosen radio, a pressed
  // button, a close request.
  Event next_event();

  // Does what the actions say to the widgets, as a user would, and queues
  // the events they raise. Actions the widgets cannot take are passed over.
  void play(const std::vector<Action>& actions);

  void refresh(int control);            // from the variables; 0: all controls
  void focus(int control);
  // The window's handling of the event last handed out is over. When the
  // handler skipped the default handling (it refused an entry and put the
  // focus back), changed what the window shows (a variable), or showed a
  // dialog over the window (the period browser, a message), what the user
  // did before the window shows the result is dropped (but close requests
  // and the starting values): what is queued now, and what comes later
  // stamped before the window was painted anew (FreshInput). A click made
  // before would act on a state the user never saw. A dropped entry or
  // choice shows its variable again.
  void handled(bool skip_default);
  // From now on close requests close the dialog instead of being queued.
  void allow_close() { closable_ = true; }

 protected:
  bool event(QEvent* e) override;       // notes a dialog shown over this one
  void closeEvent(QCloseEvent* event) override;
  void reject() override;               // Escape

 private:
  struct Pending {
    enum class Kind { Type, Choose, Press, Close } kind;
    int control = 0;
    QString text;          // Type: what the entry shows
    bool edited = true;    // Type: false for Return on an entry the user left as it was
    bool preset = false;   // a starting value: never dropped
  };

  // Parts of the dialog, built from the description.
  void build_frame(const WindowDesc& d);
  QWidget* build_control(const ControlDesc& c, QSize& natural);
  QWidget* build_entry(const ControlDesc& c, QSize& natural);
  QWidget* build_button(const ControlDesc& c);
  QWidget* build_radio(const ControlDesc& c);
  void add_tab(const ControlDesc& c);
  void place(QWidget* w, const ControlDesc& c, QSize natural);
  void order_tabs();

  void push(Pending p);
  Event take(const Pending& p);
  void refresh_control(const ControlDesc& c);
  std::string entry_text(const ControlDesc& c, const QString& text) const;
  std::vector<std::string> shown() const;   // every variable's text, in control order

  Window& window_;
  double char_width_ = 0, char_height_ = 0;   // of the dialog's font: dialog units
  std::map<int, QWidget*> widgets_;
  std::map<int, QButtonGroup*> groups_;   // by option group number
  std::deque<Pending> pending_;
  bool in_hand_ = false;     // an event handed out and not yet handled
  std::vector<std::string> shown_;   // the variables when it was handed out
  bool covered_ = false;     // a dialog was shown over this one while it was in hand
  QPointer<QEventLoop> waiting_;
  bool closable_ = false;
};

}  // namespace platform::qt
