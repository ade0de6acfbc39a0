#include "platform/qt/fresh_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdint>
#include <ctime>

#include "platform/qt/window_dialog.h"

namespace platform::qt {
namespace {

constexpr char kShownProperty[] = "plemaShownAt";   // microseconds of the monotonic clock
// A smallest delay within this is taken for the two clocks being one: only
// a clock that runs apart by more is set against the monotonic one.
constexpr qint64 kSameClockMs = 50;

qint64 now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<qint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool is_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

FreshInput::FreshInput() { qApp->installEventFilter(this); }

FreshInput::~FreshInput() { qApp->removeEventFilter(this); }

void mark_shown(QWidget* window) {
  if (window) window->setProperty(kShownProperty, now_us());
}

bool FreshInput::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  if (event->type() == QEvent::Show && widget->isWindow()) {
    mark_shown(widget);
    return false;
  }
  if (!is_input(event->type())) return false;
  const auto* input = static_cast<QInputEvent*>(event);
  if (input->timestamp() == 0) return false;
  const qint64 now = now_us();
  // The stamp's distance from now, in the stamps' 32 bits that wrap.
  const auto lag = static_cast<std::int32_t>(static_cast<std::uint32_t>(now / 1000) -
                                              static_cast<std::uint32_t>(input->timestamp()));
  if (!lag_seen_ || lag < lag_ms_) lag_ms_ = lag;
  lag_seen_ = true;
  QWidget* window = widget->window();
  const QVariant shown = window->property(kShownProperty);
  if (!shown.isValid()) return false;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    if (static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape && qobject_cast<WindowDialog*>(window))
      return false;
  // When it was made, on the monotonic clock: a stamp of millisecond T
  // stands for [T, T + 1).
  const qint64 clocks_apart = (lag_ms_ < -kSameClockMs || lag_ms_ > kSameClockMs) ? lag_ms_ : 0;
  const qint64 made_ms = now / 1000 - lag + clocks_apart;
  return (made_ms + 1) * 1000 <= shown.toLongLong();
}

}  // namespace platform::qt
