#pragma once
// Input made before a window showed what it shows now was made on what it
// showed before: a click queued behind a handler that changed the window, a
// key typed ahead of a message box. While it lives, a FreshInput drops every
// mouse button, wheel and key event whose time (the windowing system's
// stamp) is certainly before the moment its window last showed new content:
// when the window appeared, and each time mark_shown() says so. An event
// without a stamp (0) is judged by when it arrives only. Escape keeps going
// to a window of the window system (WindowDialog): leaving is never acted on
// a state the user did not see. Needs a QApplication and runs on its thread.
//
// The stamps are milliseconds of the windowing system's clock, which on
// Linux is the monotonic clock (X server time and Wayland's both are, cut to
// 32 bits); a clock that is seen to run apart from it (a remote display) is
// set against it by the smallest delay seen between a stamp and its
// delivery, so that input is never dropped for a clock's sake.
#include <QObject>
#include <QtGlobal>

class QWidget;

namespace platform::qt {

class FreshInput final : public QObject {
 public:
  FreshInput();    // installs itself on the application
  ~FreshInput() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  qint64 lag_ms_ = 0;   // smallest delivery delay seen, in the stamps' clock
  bool lag_seen_ = false;
};

// `window` shows its new content from now on (it has been painted): input
// made before this moment is dropped.
void mark_shown(QWidget* window);

}  // namespace platform::qt
