/*
 * Keeps one WindowDialog for each open Window, found by the window's address, and passes the
 * backend calls on to it. open() and close() change dialogs_ and opened_ together; the last entry
 * of opened_ gives the parent for the next dialog and for message boxes. A call for a window with
 * no dialog does nothing, except that next_event() answers CloseWindow. One busy_ flag serves all
 * windows: it decides the pacing of redisplays and the cursor.
 */
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <stdexcept>
#include <utility>

#include "platform/qt/text_codec.h"
#include "platform/qt/window_dialog.h"

namespace platform::qt {
namespace {

constexpr qint64 kPaceMs = 33;   // about 30 redisplays a second while busy

QMessageBox::Icon box_icon(Icon icon) {
  switch (icon) {
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QtBackend::QtBackend() {
  // The cast also gives null when no application exists, so the thread check below can use
  // instance() freely.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("the Qt window backend needs a QApplication: create one first");
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    throw std::logic_error("the Qt window backend runs on the QApplication's thread only");
  // Where Arial is missing, its metric twin keeps the layout.
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  fresh_ = std::make_unique<FreshInput>();
}

QtBackend::~QtBackend() {
  // Override cursors are a stack: this takes off the one set_busy() put on.
  if (busy_) QApplication::restoreOverrideCursor();
}

WindowDialog* QtBackend::find(const Window& w) const {
  auto it = dialogs_.find(&w);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

QDialog* QtBackend::dialog() const {
  return opened_.empty() ? nullptr : find(*opened_.back());
}

void QtBackend::open(Window& w) {
  if (find(w)) return;
  // The new dialog is not in opened_ yet, so dialog() still answers the window opened before it.
  auto d = std::make_unique<WindowDialog>(w, dialog());
  // The exchange empties starting_, so a later window does not play the same actions again.
  d->play(std::exchange(starting_, {}));
  d->show();
  d->raise();
  d->activateWindow();
  dialogs_[&w] = std::move(d);
  opened_.push_back(&w);
}

void QtBackend::close(Window& w) {
  auto it = dialogs_.find(&w);
  if (it == dialogs_.end()) return;
  it->second->allow_close();
  it->second->hide();
  std::erase(opened_, &w);
  dialogs_.erase(it);
}

Event QtBackend::next_event(Window& w) {
  WindowDialog* d = find(w);
  return d ? d->next_event() : Event{EventKind::CloseWindow, 0};
}

void QtBackend::handled(Window& w, const Event&, bool skip_default) {
  if (WindowDialog* d = find(w)) d->handled(skip_default);
}

void QtBackend::redisplay(Window& w, int control) {
  WindowDialog* d = find(w);
  if (!d) return;
  if (!busy_ || control != 0) {
    d->refresh(control);
    return;
  }
  // With a refresh at 0 ms, calls at 10 and 32 ms are dropped, not queued, and one at 33 ms goes
  // through.
  if (paced_.isValid() && paced_.elapsed() < kPaceMs) return;
  paced_.start();
  d->refresh(0);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtBackend::select(Window& w, int control) {
  if (WindowDialog* d = find(w)) d->focus(control);
}

void QtBackend::beep(int, int) { QApplication::beep(); }

void QtBackend::set_busy(Window& w, bool busy) {
  // A repeated call must stop here, or cursors would be pushed and popped unevenly.
  if (busy == busy_) return;
  busy_ = busy;
  // Lets the first redisplay of a busy period through at once.
  paced_.invalidate();
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  if (on_busy) on_busy(w, busy);
}

void QtBackend::message(std::string_view text, std::string_view caption, Icon icon) {
  show_box(text, caption, icon);
  if (on_message) on_message(text);
}

void QtBackend::warn(std::string_view text) { show_box(text, "", Icon::Exclamation); }

void QtBackend::show_box(std::string_view text, std::string_view caption, Icon icon) {
  QMessageBox box(box_icon(icon), from_message(caption), from_message(text), QMessageBox::Ok,
                  dialog());
  box.setDefaultButton(QMessageBox::Ok);
  // The user must be able to answer a message shown while busy.
  if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Runs its own event loop until the box is answered, so message() calls on_message only
  // afterwards.
  box.exec();
  if (busy_) QApplication::restoreOverrideCursor();
}

QWidget* control_widget(const QDialog* dialog, int number) {
  auto* d = qobject_cast<const WindowDialog*>(dialog);
  return d ? d->control(number) : nullptr;
}

}  // namespace platform::qt
