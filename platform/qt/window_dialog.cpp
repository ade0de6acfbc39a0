#include "platform/qt/window_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QValidator>
#include <algorithm>

#include "platform/qt/button_icons.h"
#include "platform/qt/fresh_input.h"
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

// A button that Return and Enter press when it has the focus, as Space does.
// It never becomes the dialog's default button, so Return in an entry
// presses no button.
class Button : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      click();
      return;
    }
    QPushButton::keyPressEvent(e);
  }
};

// A radio that Tab reaches while another of its group is chosen passes the
// focus on to the chosen one: the group is one stop, on its choice.
class Radio : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    QRadioButton::focusInEvent(e);
    const bool tabbed = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QAbstractButton* chosen = group() ? group()->checkedButton() : nullptr;
    if (tabbed && chosen && chosen != this) chosen->setFocus(e->reason());
  }
};

// A file name entry takes what its variable holds, counted in the bytes the
// name has on the file system; a key past that is refused (and beeps).
class PathLimit : public QValidator {
 public:
  PathLimit(std::size_t bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  State validate(QString& input, int&) const override {
    return to_path(input).size() <= bytes_ ? Acceptable : Invalid;
  }

 private:
  std::size_t bytes_;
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
  const WindowDesc& d = window_.desc();
  build_frame(d);
  std::vector<QWidget*> below;   // sheets and option groups, under the rest
  for (const ControlDesc& c : d.controls) {
    if (c.kind == ControlKind::Tab) {
      add_tab(c);   // placed by its sheet
      continue;
    }
    QSize natural;
    QWidget* w = build_control(c, natural);
    if (c.kind == ControlKind::Sheet) below.insert(below.begin(), w);
    if (c.kind == ControlKind::Option) below.push_back(w);
    place(w, c, natural);
  }
  // Lowered last first: the first sheet ends at the bottom.
  for (auto it = below.rbegin(); it != below.rend(); ++it) (*it)->lower();
  order_tabs();
  refresh(0);
}

WindowDialog::~WindowDialog() {
  if (waiting_) waiting_->quit();
}

QWidget* WindowDialog::control(int number) const {
  auto it = widgets_.find(number);
  return it == widgets_.end() ? nullptr : it->second;
}

// The window itself: title, font (which sets the dialog units), size and
// colour.
void WindowDialog::build_frame(const WindowDesc& d) {
  setWindowTitle(from_cp1252(d.title));
  QFont font(from_cp1252(d.font.name));
  if (d.font.points > 0) font.setPointSize(d.font.points);
  setFont(font);
  QFontMetrics metrics(font);
  char_width_ = metrics.averageCharWidth();
  char_height_ = metrics.height();
  const Units u{char_width_, char_height_};
  setFixedSize(u.h(d.width), u.v(d.height));
  paint_background(this, d.background);
}

// The widget of a control; `natural` is set when its default size is not
// the widget's own size hint.
QWidget* WindowDialog::build_control(const ControlDesc& c, QSize& natural) {
  switch (c.kind) {
    case ControlKind::Prompt:
    case ControlKind::String: {
      auto* label = new QLabel(from_cp1252(c.text), this);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return label;
    }
    case ControlKind::Entry:
      return build_entry(c, natural);
    case ControlKind::Button:
      return build_button(c);
    case ControlKind::Option: {
      auto* box = new OptionBox(from_cp1252(c.text), this);
      groups_[c.number] = new QButtonGroup(this);
      return box;
    }
    case ControlKind::Radio:
      return build_radio(c);
    case ControlKind::Sheet: {
      auto* sheet = new QTabWidget(this);
      sheet->tabBar()->setFocusPolicy(Qt::NoFocus);   // its tabs are chosen by click or Ctrl+Tab
      return sheet;
    }
    case ControlKind::Progress: {
      auto* bar = new QProgressBar(this);
      bar->setRange(0, 100);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::Tab:
      break;
  }
  return new QWidget(this);
}

// An entry takes as many characters as its picture says; a file name as
// many bytes as its variable holds, its picture only setting what is seen
// at once (the rest scrolls). Return accepts the entry; leaving it accepts
// it only when the user changed its text.
QWidget* WindowDialog::build_entry(const ControlDesc& c, QSize& natural) {
  auto* edit = new QLineEdit(this);
  const std::size_t n = picture_length(c.picture);
  const Binding* b = window_.binding(c.number);
  if (c.path && b)
    edit->setValidator(new PathLimit(b->capacity(), edit));
  else if (n > 0)
    edit->setMaxLength(static_cast<int>(n));
  const Units u{char_width_, char_height_};
  natural = {u.h(4 * static_cast<int>(n > 0 ? n : kEntryDefaultChars) + kEntryFrameUnits),
             edit->sizeHint().height()};
  const int number = c.number;
  connect(edit, &QLineEdit::returnPressed, this, [this, edit, number] {
    push({Pending::Kind::Type, number, edit->text(), edit->isModified()});
    edit->setModified(false);
  });
  connect(edit, &QLineEdit::editingFinished, this, [this, edit, number] {
    if (!edit->isModified()) return;   // Return has taken it, or nothing changed
    push({Pending::Kind::Type, number, edit->text()});
    edit->setModified(false);
  });
  // A key the entry cannot take (it is full) is told by a beep.
  connect(edit, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
  return edit;
}

QWidget* WindowDialog::build_button(const ControlDesc& c) {
  auto* button = new Button(from_cp1252(c.text), this);
  button->setAutoDefault(false);
  if (QIcon icon = button_icon(c.icon); !icon.isNull()) {
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
  }
  const int number = c.number;
  connect(button, &QPushButton::clicked, this, [this, number] { push({Pending::Kind::Press, number, {}}); });
  return button;
}

QWidget* WindowDialog::build_radio(const ControlDesc& c) {
  auto* radio = new Radio(from_cp1252(c.text), this);
  auto group = groups_.find(c.parent);
  if (group != groups_.end()) group->second->addButton(radio, c.number);
  const int number = c.number;
  connect(radio, &QRadioButton::clicked, this, [this, number] { push({Pending::Kind::Choose, number, {}}); });
  return radio;
}

void WindowDialog::add_tab(const ControlDesc& c) {
  auto* sheet = qobject_cast<QTabWidget*>(control(c.parent));
  if (!sheet) return;
  auto* page = new QWidget;
  page->setAutoFillBackground(true);   // in the window's colour
  sheet->addTab(page, from_cp1252(c.text));
  page->setProperty(kControlProperty, c.number);
  widgets_[c.number] = page;
}

// Position and size from dialog units (a default size is the natural one),
// hint, colour, and the control's number.
void WindowDialog::place(QWidget* w, const ControlDesc& c, QSize natural) {
  const Units u{char_width_, char_height_};
  if (!natural.isValid()) natural = w->sizeHint();
  const int width = c.width == kDefaultSize ? natural.width() : u.h(c.width);
  const int height = c.height == kDefaultSize ? natural.height() : u.v(c.height);
  w->setGeometry(u.h(c.x), u.v(c.y), width, height);
  if (!c.hint.empty()) w->setToolTip(from_cp1252(c.hint));
  paint_background(w, c.background);
  w->setProperty(kControlProperty, c.number);
  widgets_[c.number] = w;
}

// Tab goes the way the eye reads the window: row by row from the top, left
// to right along a row.
void WindowDialog::order_tabs() {
  std::vector<const ControlDesc*> taking;
  for (const ControlDesc& c : window_.desc().controls)
    if (QWidget* w = control(c.number); w && (w->focusPolicy() & Qt::TabFocus)) taking.push_back(&c);
  std::stable_sort(taking.begin(), taking.end(), [](const ControlDesc* a, const ControlDesc* b) {
    return std::pair(a->y, a->x) < std::pair(b->y, b->x);
  });
  for (std::size_t i = 1; i < taking.size(); ++i)
    setTabOrder(control(taking[i - 1]->number), control(taking[i]->number));
}

void WindowDialog::play(const std::vector<Action>& actions) {
  for (const Action& a : actions) {
    const ControlDesc* c = window_.desc().control(a.control);
    switch (a.kind) {
      case Action::Kind::Type:
        if (auto* edit = qobject_cast<QLineEdit*>(control(a.control)); edit && c) {
          edit->setText(c->path ? from_path(a.text) : from_cp1252(a.text));
          push({Pending::Kind::Type, a.control, edit->text(), true, true});
        }
        break;
      case Action::Kind::Choose:
        if (auto* radio = qobject_cast<QRadioButton*>(control(a.control))) {
          radio->setChecked(true);
          push({Pending::Kind::Choose, a.control, {}, true, true});
        }
        break;
      case Action::Kind::Press:
        push({Pending::Kind::Press, a.control, {}, true, true});
        break;
      case Action::Kind::Close:
        push({Pending::Kind::Close, 0, {}, true, true});
        break;
      case Action::Kind::Reject:
      case Action::Kind::Focus:
        break;
    }
  }
}

std::vector<std::string> WindowDialog::shown() const {
  std::vector<std::string> texts;
  for (const ControlDesc& c : window_.desc().controls)
    if (const Binding* b = window_.binding(c.number)) texts.push_back(b->text());
  return texts;
}

void WindowDialog::handled(bool skip_default) {
  const bool changed = in_hand_ && (covered_ || shown() != shown_);
  in_hand_ = covered_ = false;
  if (!skip_default && !changed) return;
  // Whatever the user did until now, queued before the handler started or
  // come while it ran, was done on what the window showed before.
  std::deque<Pending> kept;
  std::vector<int> dropped;
  for (Pending& p : pending_) {
    if (p.preset || p.kind == Pending::Kind::Close)
      kept.push_back(std::move(p));
    else
      dropped.push_back(p.control);
  }
  pending_ = std::move(kept);
  // A dropped entry or choice shows its variable again: what the window
  // shows is what an export would take.
  for (int control : dropped) refresh(control);
  // On screen from now on; what is still on its way and was made before is
  // dropped as it comes (FreshInput).
  repaint();
  mark_shown(this);
}

bool WindowDialog::event(QEvent* e) {
  if (e->type() == QEvent::WindowBlocked && in_hand_) covered_ = true;
  return QDialog::event(e);
}

void WindowDialog::push(Pending p) {
  pending_.push_back(std::move(p));
  if (waiting_) waiting_->quit();
}

std::string WindowDialog::entry_text(const ControlDesc& c, const QString& text) const {
  return c.path ? to_path(text) : to_cp1252(text);
}

// The event of what the user did, its text or choice put in the variable;
// control 0 when the window cannot take it.
Event WindowDialog::take(const Pending& p) {
  switch (p.kind) {
    case Pending::Kind::Type: {
      // Return on an entry left as it was changes nothing: what it shows may
      // be less than its variable holds.
      const ControlDesc* c = window_.desc().control(p.control);
      if (!c || !p.edited) return {EventKind::Accepted, c && window_.binding(p.control) ? p.control : 0};
      return {EventKind::Accepted, window_.type(p.control, entry_text(*c, p.text))};
    }
    case Pending::Kind::Choose:
      return {EventKind::Accepted, window_.choose(p.control)};
    case Pending::Kind::Press:
      return {EventKind::Accepted, p.control};
    case Pending::Kind::Close:
      break;
  }
  return {EventKind::CloseWindow, 0};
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
    const Event e = take(p);
    if (e.kind == EventKind::Accepted && e.control == 0) continue;
    // The control shows what its variable now holds, whatever was shown
    // between the user's action and this event.
    if (e.control != 0) refresh(e.control);
    in_hand_ = true;
    covered_ = false;
    shown_ = shown();
    return e;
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
