#pragma once
// Helpers for tests of real Qt windows under the offscreen platform: the one
// QApplication of the test program, a driver that plays steps from a timer
// while a window's event loop runs, the answering of modal message boxes,
// and a user's clicks and keys, stamped as the windowing system stamps them.
// Header only: used by the gui tests of several folders.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace plema_test {

inline QApplication& gui_app() {
  static int argc = 1;
  static char name[] = "plema-gui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Leaves whatever waits for the user: closes the modal dialog and the windows.
inline void close_all_windows() {
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
}

// Closes every window once `limit_ms` have passed, so that a test waiting for
// an event that never comes ends (and fails) instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(int limit_ms) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] { close_all_windows(); });
    timer_.start(limit_ms);
  }

 private:
  QTimer timer_;
};

// What a modal message box showed.
struct ShownMessage {
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool operator==(const ShownMessage&) const = default;
};

// Plays steps one after another from a timer, while the code under test runs
// Qt's events (a window's loop, a modal dialog). A step answers true when it
// is done; the next step, and a step that is not done yet, are tried at the
// next tick, as a user acts on what a window shows once it has shown it. Every
// modal message box that appears is recorded and answered with OK, before
// the steps go on. Gives up (and records a failure text) after `limit_ms`.
class Driver {
 public:
  using Step = std::function<bool()>;

  explicit Driver(std::vector<Step> steps, int limit_ms = 20000) : steps_(std::move(steps)) {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, limit_ms] { tick(limit_ms); });
    timer_.start(5);
  }

  // One more step, after the others.
  void add(Step step) { steps_.push_back(std::move(step)); }
  const std::vector<ShownMessage>& messages() const { return messages_; }
  // Called with each message box as it is shown, before it is answered.
  std::function<void(QMessageBox&)> on_message;
  bool finished() const { return next_ >= steps_.size(); }
  const std::string& failure() const { return failure_; }

 private:
  void tick(int limit_ms) {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      messages_.push_back({box->text().toStdString(), box->icon(),
                           static_cast<int>(box->buttons().size())});
      if (on_message) on_message(*box);
      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
      return;
    }
    if (clock_.elapsed() > limit_ms) {
      failure_ = "gave up at step " + std::to_string(next_);
      timer_.stop();
      close_all_windows();
      return;
    }
    if (next_ < steps_.size() && steps_[next_]()) ++next_;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<ShownMessage> messages_;
  std::string failure_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// The moment now as the windowing system stamps a user's input: the
// monotonic clock in milliseconds.
inline quint64 user_clock() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<quint64>(t.tv_sec) * 1000 + static_cast<quint64>(t.tv_nsec) / 1000000;
}

// Hands `e` to `w` as Qt hands on a user's input from the windowing system,
// stamped `at`.
inline void deliver(QWidget* w, QInputEvent& e, quint64 at) {
  e.setTimestamp(at);
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::instance()->notify(w, &e);
}

inline void key(QWidget* w, int code, const QString& text = {}, quint64 at = user_clock(),
                Qt::KeyboardModifiers modifiers = {}) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  deliver(w, press, at);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  deliver(w, release, at);
}

// A key of a character: its own code for an ASCII letter, otherwise none
// (the event carries the character).
inline void key(QWidget* w, QChar c, quint64 at = user_clock()) {
  const int code = c.unicode() < 0x80 ? int(QChar(c).toUpper().unicode()) : int(Qt::Key_unknown);
  key(w, code, QString(c), at);
}

// Types `text` into a line edit as a user does (replacing what it held) and
// ends the entry with Return, unless `then_return` is false: the entry then
// keeps the focus until the user goes elsewhere.
inline void type_into(QWidget* w, const QString& text, bool then_return = true) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  if (!edit) return;
  edit->setFocus();
  edit->selectAll();
  key(edit, Qt::Key_Backspace);
  for (QChar c : text) key(edit, c);
  if (then_return) key(edit, Qt::Key_Return);
}

// Pastes `text` into a line edit in place of what it held, as a user does
// with Ctrl+V, and ends the entry with Return unless `then_return` is false.
inline void paste_into(QWidget* w, const QString& text, bool then_return = true) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  if (!edit) return;
  QApplication::clipboard()->setText(text);
  edit->setFocus();
  edit->selectAll();
  key(edit, Qt::Key_V, {}, user_clock(), Qt::ControlModifier);
  if (then_return) key(edit, Qt::Key_Return);
}

// A click of the left button at `pos` (the middle when none), stamped `at`.
inline void click(QWidget* w, quint64 at = user_clock(), QPoint pos = {}) {
  if (!w) return;
  if (pos.isNull()) pos = w->rect().center();
  const QPointF global = w->mapToGlobal(QPointF(pos));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, {});
  deliver(w, press, at);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, {});
  deliver(w, release, at);
}

// A double click at `pos`, as the windowing system reports one: press,
// release, double click, release.
inline void double_click(QWidget* w, QPoint pos, quint64 at = user_clock()) {
  click(w, at, pos);
  const QPointF global = w->mapToGlobal(QPointF(pos));
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, {});
  deliver(w, twice, at);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, {});
  deliver(w, release, at);
}

}  // namespace plema_test
