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
  // Drops what the user did before the event last handed out and that was
  // still queued behind it, but close requests: after a handler that skipped
  // the default handling (it refused an entry and put the focus back), a
  // click made with that entry would act on the refused state. What came
  // while the handler ran is kept.
  void drop_pending();
  // From now on close requests close the dialog instead of being queued.
  void allow_close() { closable_ = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;               // Escape

 private:
  struct Pending {
    enum class Kind { Type, Choose, Press, Close } kind;
    int control = 0;
    QString text;
  };

  void build();
  void push(Pending p);
  int take(const Pending& p);
  void refresh_control(const ControlDesc& c);
  std::string entry_text(const ControlDesc& c, const QString& text) const;

  Window& window_;
  std::map<int, QWidget*> widgets_;
  std::map<int, QButtonGroup*> groups_;   // by option group number
  std::deque<Pending> pending_;
  std::size_t behind_ = 0;   // queued behind the event last handed out, when it was
  QPointer<QEventLoop> waiting_;
  bool closable_ = false;
};

}  // namespace platform::qt
