#include "platform/qt/window_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>

#include "platform/qt/button_icons.h"
#include "platform/qt/text_codec.h"

namespace platform::qt {
namespace {

// Dialog units to pixels for the dialog's font.
struct Units {
  double char_width, char_height;
  int h(int du) const { return qRound(du * char_width / 4.0); }
  int v(int du) const { return qRound(du * char_height / 8.0); }
};

// An entry left at the platform's width shows its picture's characters and
// its frame.
constexpr int kEntryFrameUnits = 10;
constexpr int kEntryDefaultChars = 20;

// An option group drawn as a classic dialog's group box: an etched frame
// whose top line runs through the middle of the title.
class OptionBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFontMetrics fm(font());
    QRect frame = rect().adjusted(0, fm.height() / 2, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    if (title().isEmpty()) return;
    int pad = fm.averageCharWidth() / 2;
    QRect text(fm.averageCharWidth() * 3 / 2, 0, fm.horizontalAdvance(title()) + 2 * pad, fm.height());
    p.fillRect(text, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignCenter, title());
  }
};

void paint_background(QWidget* w, const std::optional<Color>& colour) {
  if (!colour) return;
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, QColor(colour->red, colour->green, colour->blue));
  w->setPalette(palette);
  w->setBackgroundRole(QPalette::Window);   // buttons fill with their own role otherwise
  w->setAutoFillBackground(true);
}

}  // namespace

WindowDialog::WindowDialog(Window& window, QWidget* parent) : QDialog(parent), window_(window) {
  build();
  refresh(0);
}

WindowDialog::~WindowDialog() {
  if (waiting_) waiting_->quit();
}

QWidget* WindowDialog::control(int number) const {
  auto it = widgets_.find(number);
  return it == widgets_.end() ? nullptr : it->second;
}

void WindowDialog::build() {
  const WindowDesc& d = window_.desc();
  setWindowTitle(from_cp1252(d.title));
  QFont font(from_cp1252(d.font.name));
  if (d.font.points > 0) font.setPointSize(d.font.points);
  setFont(font);
  QFontMetrics metrics(font);
  const Units u{double(metrics.averageCharWidth()), double(metrics.height())};
  setFixedSize(u.h(d.width), u.v(d.height));
  paint_background(this, d.background);

  std::vector<QWidget*> below;   // sheets and option groups, under the rest
  for (const ControlDesc& c : d.controls) {
    QWidget* w = nullptr;
    QSize natural;
    switch (c.kind) {
      case ControlKind::Prompt:
      case ControlKind::String: {
        auto* label = new QLabel(from_cp1252(c.text), this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        w = label;
        break;
      }
      case ControlKind::Entry: {
        auto* edit = new QLineEdit(this);
        std::size_t n = picture_length(c.picture);
        if (n > 0) edit->setMaxLength(static_cast<int>(n));
        natural = {u.h(4 * static_cast<int>(n > 0 ? n : kEntryDefaultChars) + kEntryFrameUnits),
                   edit->sizeHint().height()};
        // Return accepts the entry; leaving it accepts it only when the user
        // changed its text.
        int number = c.number;
        auto accept = [this, edit, number] {
          edit->setModified(false);
          push({Pending::Kind::Type, number, edit->text()});
        };
        connect(edit, &QLineEdit::returnPressed, this, accept);
        connect(edit, &QLineEdit::editingFinished, this, [edit, accept] {
          if (edit->isModified()) accept();
        });
        // A key the entry cannot take (its picture is full) is told by a beep.
        connect(edit, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
        w = edit;
        break;
      }
      case ControlKind::Button: {
        auto* button = new QPushButton(from_cp1252(c.text), this);
        button->setAutoDefault(false);
        if (QIcon icon = button_icon(c.icon); !icon.isNull()) {
          button->setIcon(icon);
          button->setIconSize(QSize(16, 16));
        }
        int number = c.number;
        connect(button, &QPushButton::clicked, this,
                [this, number] { push({Pending::Kind::Press, number, {}}); });
        w = button;
        break;
      }
      case ControlKind::Option: {
        auto* box = new OptionBox(from_cp1252(c.text), this);
        groups_[c.number] = new QButtonGroup(this);
        below.push_back(box);
        w = box;
        break;
      }
      case ControlKind::Radio: {
        auto* radio = new QRadioButton(from_cp1252(c.text), this);
        auto group = groups_.find(c.parent);
        if (group != groups_.end()) group->second->addButton(radio, c.number);
        int number = c.number;
        connect(radio, &QRadioButton::clicked, this,
                [this, number] { push({Pending::Kind::Choose, number, {}}); });
        w = radio;
        break;
      }
      case ControlKind::Sheet: {
        auto* sheet = new QTabWidget(this);
        below.insert(below.begin(), sheet);
        w = sheet;
        break;
      }
      case ControlKind::Tab: {
        auto* sheet = qobject_cast<QTabWidget*>(control(c.parent));
        if (!sheet) continue;
        auto* page = new QWidget;
        page->setAutoFillBackground(true);   // in the window's colour
        sheet->addTab(page, from_cp1252(c.text));
        page->setProperty(kControlProperty, c.number);
        widgets_[c.number] = page;
        continue;   // placed by its sheet
      }
      case ControlKind::Progress: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
    }
    if (!natural.isValid()) natural = w->sizeHint();
    int width = c.width == kDefaultSize ? natural.width() : u.h(c.width);
    int height = c.height == kDefaultSize ? natural.height() : u.v(c.height);
    w->setGeometry(u.h(c.x), u.v(c.y), width, height);
    if (!c.hint.empty()) w->setToolTip(from_cp1252(c.hint));
    paint_background(w, c.background);
    w->setProperty(kControlProperty, c.number);
    widgets_[c.number] = w;
  }
  // Lowered last first: the first sheet ends at the bottom.
  for (auto it = below.rbegin(); it != below.rend(); ++it) (*it)->lower();
}

void WindowDialog::play(const std::vector<Action>& actions) {
  for (const Action& a : actions) {
    const ControlDesc* c = window_.desc().control(a.control);
    switch (a.kind) {
      case Action::Kind::Type:
        if (auto* edit = qobject_cast<QLineEdit*>(control(a.control)); edit && c) {
          edit->setText(c->path ? from_path(a.text) : from_cp1252(a.text));
          push({Pending::Kind::Type, a.control, edit->text()});
        }
        break;
      case Action::Kind::Choose:
        if (auto* radio = qobject_cast<QRadioButton*>(control(a.control))) {
          radio->setChecked(true);
          push({Pending::Kind::Choose, a.control, {}});
        }
        break;
      case Action::Kind::Press:
        push({Pending::Kind::Press, a.control, {}});
        break;
      case Action::Kind::Close:
        push({Pending::Kind::Close, 0, {}});
        break;
      case Action::Kind::Reject:
      case Action::Kind::Focus:
        break;
    }
  }
}

void WindowDialog::drop_pending() {
  std::deque<Pending> kept;
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (i >= behind_ || pending_[i].kind == Pending::Kind::Close) kept.push_back(std::move(pending_[i]));
  pending_ = std::move(kept);
  behind_ = 0;
}

void WindowDialog::push(Pending p) {
  pending_.push_back(std::move(p));
  if (waiting_) waiting_->quit();
}

std::string WindowDialog::entry_text(const ControlDesc& c, const QString& text) const {
  return c.path ? to_path(text, picture_length(c.picture)) : to_cp1252(text);
}

int WindowDialog::take(const Pending& p) {
  switch (p.kind) {
    case Pending::Kind::Type: {
      const ControlDesc* c = window_.desc().control(p.control);
      return c ? window_.type(p.control, entry_text(*c, p.text)) : 0;
    }
    case Pending::Kind::Choose:
      return window_.choose(p.control);
    case Pending::Kind::Press:
      return p.control;
    case Pending::Kind::Close:
      break;
  }
  return 0;
}

Event WindowDialog::next_event() {
  for (;;) {
    while (pending_.empty()) {
      QEventLoop loop;
      waiting_ = &loop;
      loop.exec();
      waiting_ = nullptr;
    }
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    behind_ = pending_.size();
    if (p.kind == Pending::Kind::Close) return {EventKind::CloseWindow, 0};
    if (int c = take(p)) {
      // The control shows what its variable now holds, whatever was shown
      // between the user's action and this event.
      refresh(c);
      return {EventKind::Accepted, c};
    }
  }
}

void WindowDialog::refresh_control(const ControlDesc& c) {
  QWidget* w = control(c.number);
  Binding* b = window_.binding(c.number);
  if (!w || !b) return;
  switch (c.kind) {
    case ControlKind::Entry: {
      auto* edit = static_cast<QLineEdit*>(w);
      std::string value = b->text();
      QString text = c.path ? from_path(value) : from_cp1252(value);
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case ControlKind::Option: {
      QButtonGroup* group = groups_.at(c.number);
      QAbstractButton* selected = nullptr;
      for (QAbstractButton* radio : group->buttons())
        if (window_.selected(group->id(radio))) selected = radio;
      if (selected) {
        selected->setChecked(true);
      } else if (QAbstractButton* checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
      }
      break;
    }
    case ControlKind::Progress: {
      auto* bar = static_cast<QProgressBar*>(w);
      int value = std::clamp(static_cast<int>(b->number()), 0, 100);
      if (bar->value() != value) bar->setValue(value);
      break;
    }
    default:
      break;
  }
}

void WindowDialog::refresh(int control) {
  const WindowDesc& d = window_.desc();
  if (control == 0) {
    for (const ControlDesc& c : d.controls) refresh_control(c);
    return;
  }
  const ControlDesc* c = d.control(control);
  if (!c) return;
  // A radio shows its option group's variable.
  if (c->kind == ControlKind::Radio) c = d.control(c->parent);
  if (c) refresh_control(*c);
}

void WindowDialog::focus(int control) {
  QWidget* w = this->control(control);
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
}

void WindowDialog::closeEvent(QCloseEvent* event) {
  if (closable_) {
    QDialog::closeEvent(event);
    return;
  }
  // The window's own event handling decides whether it closes.
  event->ignore();
  push({Pending::Kind::Close, 0, {}});
}

void WindowDialog::reject() {
  if (closable_)
    QDialog::reject();
  else
    push({Pending::Kind::Close, 0, {}});
}

}  // namespace platform::qt
