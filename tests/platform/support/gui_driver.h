#pragma once
// Helpers for tests of real Qt windows under the offscreen platform: the one
// QApplication of the test program, a driver that plays steps from a timer
// while a window's event loop runs, and the answering of modal message boxes.
// Header only: used by the gui tests of several folders.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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
// is done; a step that is not done yet is tried again at the next tick. Every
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
    while (next_ < steps_.size() && steps_[next_]()) ++next_;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<ShownMessage> messages_;
  std::string failure_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// Types `text` into a line edit as a user does (replacing what it held) and
// ends the entry with Return, unless `then_return` is false: the entry then
// keeps the focus until the user goes elsewhere.
inline void type_into(QWidget* w, const QString& text, bool then_return = true) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  if (!edit) return;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {   // a key of no ASCII letter: the event carries the character
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QApplication::sendEvent(edit, &release);
    }
  }
  if (then_return) QTest::keyClick(edit, Qt::Key_Return);
}

inline void click(QWidget* w) {
  if (w) QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

}  // namespace plema_test
