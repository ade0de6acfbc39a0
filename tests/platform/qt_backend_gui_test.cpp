// The Qt backend on a small window of every kind of control, under the
// offscreen platform: what it renders, and what the user does reaching the
// window as events and variables.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <functional>
#include <thread>

#include "platform/qt/qt_backend.h"
#include "platform/qt/text_codec.h"
#include "platform/support/gui_driver.h"

namespace platform {
namespace {

using plema_test::Driver;
using plema_test::gui_app;

constexpr Color kBlue{175, 200, 226};

// Numbers start at 1 in the order of adding, so control n is controls[n - 1]. Radios 4 and 5 name
// option 3 as their parent, and tab 10 names sheet 9. Positions and sizes are in dialog units, not
// pixels.
WindowDesc TestWindow() {
  WindowDesc d{.name = "TEST$QT", .label = "", .title = "Ventana de prueba", .width = 160,
               .height = 96, .font = {"Arial", 8}, .background = kBlue, .help = "", .controls = {}};
  // The returned reference points into d.controls and holds only until the next add, whose
  // push_back may move the elements. Finish with it before adding another control.
  auto add = [&d](int number, ControlKind kind, std::string text, std::string use, int x, int y,
                  int w, int h) -> ControlDesc& {
    ControlDesc c;
    c.number = number;
    c.kind = kind;
    c.text = std::move(text);
    c.use = std::move(use);
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    d.controls.push_back(c);
    return d.controls.back();
  };
  add(1, ControlKind::Prompt, "A\xF1o :", "", 10, 14, 28, 10);
  ControlDesc& year = add(2, ControlKind::Entry, "", "year", 40, 14, kDefaultSize, 10);
  year.picture = "s4";
  year.hint = "El a\xF1o";
  add(3, ControlKind::Option, "Tipo", "type", 8, 28, 140, 22).hint = "Tipo de dato";
  add(4, ControlKind::Radio, "Nomina", "", 16, 38, kDefaultSize, kDefaultSize).parent = 3;
  add(5, ControlKind::Radio, "Liquidacion", "", 70, 38, kDefaultSize, kDefaultSize).parent = 3;
  // Indexes 3 and 4 are the radios numbered 4 and 5.
  d.controls[3].background = d.controls[4].background = kBlue;
  ControlDesc& file = add(6, ControlKind::Entry, "", "file", 10, 54, 130, 10);
  file.picture = "s20";
  // A path entry passes bytes through as the system has them instead of converting to
  // Windows-1252, and its text may run past the picture up to the variable's size.
  file.path = true;
  add(7, ControlKind::Button, "Aceptar", "", 10, 76, kDefaultSize, 16).icon = "Aceptar.ICO";
  add(8, ControlKind::Progress, "", "progress", 70, 80, 80, 8);
  // The sheet is listed after the entries and the option although it covers their area. Qt paints
  // later children over earlier ones, so the backend has to put it beneath them, which the
  // rendering test checks.
  add(9, ControlKind::Sheet, "", "", 4, 4, 152, 68);
  add(10, ControlKind::Tab, "Datos", "", 0, 0, kDefaultSize, kDefaultSize).parent = 9;
  return d;
}

// Opens the window on a new backend for each test and takes its OpenWindow event off the queue, so
// the first event a test reads comes from what the test itself did.
class QtBackendTest : public ::testing::Test {
 protected:
  // The order matters: Qt needs its application before the watchdog's timer or a widget exists,
  // the description must be stored before it is looked up by name, and the backend must be
  // installed before open() so that the dialog is created through it.
  void SetUp() override {
    gui_app();
    watchdog.emplace(10000);
    store_window(TestWindow());
    // The variables stand in the order of the controls that use one: entry 2, option 3, entry 6
    // and progress bar 8.
    window = std::make_unique<Window>(stored_window("TEST$QT"),
                                      std::vector<Binding>{year, type, file, progress});
    backend = std::make_shared<qt::QtBackend>();
    install_backend(backend);
    window->open();
    ASSERT_EQ(window->next_event().kind, EventKind::OpenWindow);
    dialog = backend->dialog();
    ASSERT_NE(dialog, nullptr);
  }
  // The window goes first, while its backend is still installed and the variables it is bound to
  // still exist.
  void TearDown() override {
    window.reset();
    install_backend(nullptr);
  }
  // Answers null when the control is not a W. The tests use the result unchecked, so W has to
  // match the kind that TestWindow gives that number.
  template <class W>
  W* widget(int number) {
    return qobject_cast<W*>(qt::control_widget(dialog, number));
  }

  Text<4> year;
  Text<1> type;
  // Twice the 20 characters of its control's picture, so that the tests can tell the picture's
  // limit from the variable's.
  Text<40> file;
  std::atomic<std::int32_t> progress{0};
  // Closes the window when a test waits for an event that never comes.
  std::optional<plema_test::Watchdog> watchdog;
  std::unique_ptr<Window> window;
  std::shared_ptr<qt::QtBackend> backend;
  // Not owned here. It is no longer valid once the window closes and must be fetched again after a
  // new open().
  QDialog* dialog = nullptr;
};

TEST_F(QtBackendTest, RendersTheDescriptionInDialogUnitsOfItsFont) {
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Ventana de prueba");
  QString family = QFontInfo(dialog->font()).family();
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
  EXPECT_EQ(QFontInfo(dialog->font()).pointSize(), 8);

  // A horizontal dialog unit is a quarter of the average character width, a vertical one an eighth
  // of the font's height. With an average width of 6 pixels, x = 10 lands at 10 * 6 / 4 = 15.
  QFontMetrics fm(dialog->font());
  auto h = [&fm](int du) { return qRound(du * fm.averageCharWidth() / 4.0); };
  auto v = [&fm](int du) { return qRound(du * fm.height() / 8.0); };
  EXPECT_EQ(dialog->size(), QSize(h(160), v(96)));
  EXPECT_EQ(widget<QLineEdit>(6)->geometry(), QRect(h(10), v(54), h(130), v(10)));
  EXPECT_EQ(widget<QGroupBox>(3)->geometry(), QRect(h(8), v(28), h(140), v(22)));

  QColor blue(175, 200, 226);
  EXPECT_EQ(dialog->palette().color(QPalette::Window), blue);
  // As painted: the radios in the window's colour, also on the sheet's page.
  auto corner = [](QWidget* w) {
    // Grabbing renders the widget, so the pixel shows the colour that results from all style and
    // palette settings, which reading the palette alone would not prove.
    QImage image = w->grab().toImage();
    return image.pixelColor(image.width() - 1, image.height() - 1);
  };
  EXPECT_EQ(corner(widget<QRadioButton>(4)), blue);
  EXPECT_EQ(corner(qt::control_widget(dialog, 10)), blue);

  EXPECT_EQ(widget<QLabel>(1)->text(), QString::fromUtf8("Año :"));
  EXPECT_EQ(widget<QLineEdit>(2)->maxLength(), 4);
  EXPECT_EQ(widget<QLineEdit>(2)->toolTip(), QString::fromUtf8("El año"));
  EXPECT_EQ(widget<QGroupBox>(3)->toolTip(), "Tipo de dato");
  EXPECT_EQ(widget<QGroupBox>(3)->title(), "Tipo");
  EXPECT_FALSE(widget<QPushButton>(7)->icon().isNull());
  // With autoDefault on, a QDialog would let Return in an entry press this button as well.
  EXPECT_FALSE(widget<QPushButton>(7)->autoDefault());
  auto* sheet = widget<QTabWidget>(9);
  ASSERT_EQ(sheet->count(), 1);
  EXPECT_EQ(sheet->tabText(0), "Datos");
  // Controls on the sheet are drawn over it.
  EXPECT_LT(dialog->children().indexOf(sheet), dialog->children().indexOf(widget<QLineEdit>(2)));
}

TEST_F(QtBackendTest, TypedEntryReachesItsVariableCutToItsPicture) {
  struct Case {
    int control;
    const char* typed;     // UTF-8, as the user types it
    std::string stored;    // the variable's bytes
  } cases[] = {
      {2, "20261", "2026"},                        // the picture holds four characters
      {2, "Año", "A\xF1o"},                        // module texts are Windows-1252
      {2, "€", "\x80"},
      {6, "nómina.txt", "n\xC3\xB3mina.txt"},      // a file name keeps the system's bytes
      // past its picture's 20, up to its variable's 40 bytes, whole characters
      {6, "/tmp/ñññññññññññññññññññ",
       "/tmp/" + [] { std::string n; for (int i = 0; i < 17; ++i) n += "\xC3\xB1"; return n; }()},
  };
  // Typing replaces the whole text, so the cases do not build on each other. In the last one, 5
  // bytes of /tmp/ and 17 letters of 2 bytes make 39; one more letter would need 41 of the 40
  // bytes, so it is left out whole and no half character is stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    plema_test::type_into(qt::control_widget(dialog, c.control), QString::fromUtf8(c.typed));
    Event e = window->next_event();
    EXPECT_EQ(e.kind, EventKind::Accepted);
    EXPECT_EQ(e.control, c.control);
    EXPECT_EQ(window->binding(c.control)->text(), c.stored);
  }
}

TEST_F(QtBackendTest, LeavingAnEntryAcceptsItOnlyWhenTheUserChangedIt) {
  year = "2026";
  // Puts 2026 on the screen first, so that the entry counts as unchanged until a key is pressed in
  // it.
  window->redisplay();
  auto* edit = widget<QLineEdit>(2);
  auto* other = widget<QLineEdit>(6);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << "focus moves only in the active window";
  edit->setFocus();
  other->setFocus();   // left unchanged: no event
  edit->setFocus();
  // The cursor goes to the end so that Backspace takes the last digit: 2026 becomes 202, then
  // 2027.
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "7");
  other->setFocus();   // left changed: accepted
  QTest::keyClick(other, Qt::Key_Return);   // Return accepts even unchanged
  QTest::keyClicks(other, "/x");
  plema_test::click(widget<QPushButton>(7));   // the click takes the focus: accepted first

  std::vector<int> accepted;
  // Control 2 reports once, for the changed visit; 6 reports for Return and again when the click
  // takes the focus after /x; then comes the button. An event from the unchanged visit would shift
  // this list and fail the comparison.
  for (int i = 0; i < 4; ++i) accepted.push_back(window->next_event().control);
  EXPECT_EQ(accepted, (std::vector<int>{2, 6, 6, 7}));
  EXPECT_EQ(year.clipped(), "2027");
  EXPECT_EQ(file.clipped(), "/x");
}

// A file name entry shows what its variable holds, also bytes that are no
// UTF-8 and more than its picture's 20; Return on it as it is changes
// nothing, and an edit keeps the bytes the user did not touch.
TEST_F(QtBackendTest, AFileNameEntryHandsOverTheBytesItHolds) {
  // Longer than the picture allows, yet short enough that the x typed later still fits into the
  // variable's 40 bytes.
  const std::string name = "/tmp/n\xF1-" + std::string(24, 'a') + ".txt";   // 34 bytes
  file = name;
  window->redisplay();
  auto* edit = widget<QLineEdit>(6);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  Event e = window->next_event();
  EXPECT_EQ(e.kind, EventKind::Accepted);
  EXPECT_EQ(e.control, 6);
  EXPECT_EQ(file.clipped(), name);

  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, "x");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(window->next_event().control, 6);
  EXPECT_EQ(file.clipped(), name + "x");
}

TEST_F(QtBackendTest, ReturnOrEnterPressesTheFocusedButtonAndNoOther) {
  auto* button = widget<QPushButton>(7);
  auto* edit = widget<QLineEdit>(2);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  // Key_Enter is the keypad's key, which Qt reports apart from Return on the main keyboard.
  QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);   // accepts the entry, presses no button
  // Queues the CloseWindow event that ends the loop below, so it has to come after the key
  // presses.
  dialog->close();
  std::vector<int> seen;
  for (Event e = window->next_event(); e.kind != EventKind::CloseWindow; e = window->next_event())
    seen.push_back(e.control);
  EXPECT_EQ(seen, (std::vector<int>{7, 7, 2}));
}

// What the user did while an event was queued (a click, an entry) is dropped
// when the event's handler left the window other than the user saw it then;
// a dropped entry shows its variable again. Otherwise it stands.
TEST_F(QtBackendTest, WhatIsQueuedBehindAHandlerThatChangedTheWindowIsDropped) {
  struct Case {
    const char* name;
    std::function<bool()> handler;   // answers whether it skipped the default handling
    bool queue_stands;
  } cases[] = {
      {"a handler that did nothing", [] { return false; }, true},
      {"a refused entry", [] { return true; }, false},
      {"a variable changed", [this] { year = "1999"; return false; }, false},
      {"a message shown over the window", [] { message("Mensaje", "", Icon::Exclamation); return false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file = "/antes";
    // Brings the screen in line with the variables before anything is queued, so that the only
    // difference left to find is the one this case's handler makes.
    window->redisplay();
    Driver driver({});   // answers the message box
    auto* button = widget<QPushButton>(7);
    plema_test::click(button);
    plema_test::click(button);   // queued behind the first
    plema_test::type_into(widget<QLineEdit>(6), "/x");
    Event first = window->next_event();
    ASSERT_EQ(first.control, 7);
    // The second argument tells whether default handling was skipped. For the refused entry that
    // alone drops the queue, although no variable changed.
    window->finish(first, c.handler());
    // Closing only after finish gives the loop below an event to end on, also when everything
    // queued earlier was dropped.
    dialog->close();
    std::vector<int> rest;
    for (Event e = window->next_event(); e.kind != EventKind::CloseWindow; e = window->next_event())
      rest.push_back(e.control);
    // What can stand is the second click and then the entry, 7 and 6; the first click was already
    // taken as the event being handled.
    EXPECT_EQ(rest, (c.queue_stands ? std::vector<int>{7, 6} : std::vector<int>{}));
    EXPECT_EQ(file.clipped(), c.queue_stands ? "/x" : "/antes");
    EXPECT_EQ(widget<QLineEdit>(6)->text().toStdString(), file.clipped());
  }
}

TEST_F(QtBackendTest, RadioClickChoosesAndRedisplayShowsTheVariable) {
  plema_test::click(widget<QRadioButton>(5));
  Event e = window->next_event();
  EXPECT_EQ(e.kind, EventKind::Accepted);
  // The event names option 3, which holds the variable, and not the radio that was clicked. The
  // stored value is the first letter of the radio's text, L for Liquidacion.
  EXPECT_EQ(e.control, 3);
  EXPECT_EQ(type.clipped(), "L");

  type = "N";
  window->redisplay();
  EXPECT_TRUE(widget<QRadioButton>(4)->isChecked());
  EXPECT_FALSE(widget<QRadioButton>(5)->isChecked());
  type.clear();   // no radio matches a blank variable
  // Qt refuses to uncheck the checked button of an exclusive group through setChecked(false), so
  // showing a blank variable takes more than that call.
  window->redisplay(4);
  EXPECT_FALSE(widget<QRadioButton>(4)->isChecked());
  EXPECT_FALSE(widget<QRadioButton>(5)->isChecked());

  year = "1999";
  file = "/tmp/x";
  progress = 140;
  window->redisplay();
  EXPECT_EQ(widget<QLineEdit>(2)->text(), "1999");
  EXPECT_EQ(widget<QLineEdit>(6)->text(), "/tmp/x");
  EXPECT_EQ(widget<QProgressBar>(8)->value(), 100);   // kept within 0 to 100
}

TEST_F(QtBackendTest, ButtonsAndClosingBecomeEventsAndTheWindowStaysUntilClosed) {
  plema_test::click(widget<QPushButton>(7));
  Event e = window->next_event();
  EXPECT_EQ(e.kind, EventKind::Accepted);
  EXPECT_EQ(e.control, 7);

  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and the list could not be deduced.
  for (auto close : {+[](QDialog* d) { d->close(); },
                     +[](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }}) {
    close(dialog);
    EXPECT_EQ(window->next_event().kind, EventKind::CloseWindow);
    EXPECT_TRUE(dialog->isVisible()) << "the window's handling decides whether it closes";
  }
  // Both ways of closing above only queued an event; this call is what takes the dialog away.
  window->close();
  EXPECT_EQ(backend->dialog(), nullptr);
}

TEST_F(QtBackendTest, StartingActionsArePlayedFirstAsTheUserWouldDoThem) {
  // The fixture has already opened the window, so it is closed here and opened again once the
  // starting actions are set.
  window->close();
  backend->start_with({Action::type(2, "A\xF1o"), Action::focus(), Action::choose(4),
                       Action::press(7)});
  window->open();
  EXPECT_EQ(window->next_event().kind, EventKind::OpenWindow);
  // Reopening creates a new dialog, and widget() searches the one this pointer names.
  dialog = backend->dialog();
  struct Seen {
    EventKind kind;
    int control;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // Four actions give three events: focus() adds none here, and choose(4) reports its option, 3.
  for (int i = 0; i < 3; ++i) {
    Event e = window->next_event();
    seen.push_back({e.kind, e.control});
  }
  EXPECT_EQ(seen, (std::vector<Seen>{{EventKind::Accepted, 2}, {EventKind::Accepted, 3},
                                     {EventKind::Accepted, 7}}));
  EXPECT_EQ(year.clipped(), "A\xF1o");
  EXPECT_EQ(widget<QLineEdit>(2)->text(), QString::fromUtf8("Año"));
  EXPECT_EQ(type.clipped(), "N");
  EXPECT_TRUE(widget<QRadioButton>(4)->isChecked());
}

TEST_F(QtBackendTest, SelectPutsTheFocusOnTheControlAfterAPrompt) {
  year = "2026";
  window->redisplay();
  // Control 1 is a prompt, which takes no input, so the entry after it gets the focus. Its text is
  // selected as well, so that typing replaces it.
  window->select(1);
  EXPECT_EQ(dialog->focusWidget(), qt::control_widget(dialog, 2));
  EXPECT_EQ(widget<QLineEdit>(2)->selectedText(), "2026");
}

TEST_F(QtBackendTest, MessageBoxIsModalWithItsIconAndOneOkButton) {
  // Both calls below return only when their box is answered. The driver's timer fires inside the
  // box's own event loop and clicks OK, so both are recorded by the time they are checked.
  Driver driver({});
  message("Indique Campos de Pantalla", "", Icon::Exclamation);
  // The path is UTF-8, with two bytes for the accented letter, and must show as one character
  // although the window's own texts are Windows-1252.
  stop("No se puede abrir /tmp/n\xC3\xB3mina.txt");
  ASSERT_EQ(driver.messages().size(), 2u);
  EXPECT_EQ(driver.messages()[0],
            (plema_test::ShownMessage{"Indique Campos de Pantalla", QMessageBox::Warning, 1}));
  EXPECT_EQ(driver.messages()[1],
            (plema_test::ShownMessage{"No se puede abrir /tmp/nómina.txt", QMessageBox::Critical, 1}));
}

TEST_F(QtBackendTest, BusyCursorAndPacedRedisplaysWhileBusy) {
  auto* bar = widget<QProgressBar>(8);
  int paints = 0;
  struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    // Answers false so that the bar still receives each paint it counts.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paints);
  bar->installEventFilter(&counter);

  window->set_busy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  QElapsedTimer clock;
  clock.start();
  // No event loop runs in here, so the paints counted come from within redisplay() itself.
  for (int row = 1; row <= 200000; ++row) {
    progress = row * 100 / 200000;
    window->redisplay();
  }
  qint64 elapsed = clock.elapsed();
  EXPECT_GE(paints, 1) << "the bar moves while busy";
  // The limit grows with the time taken, so a slow machine does not fail: 330 ms allow 330 / 33 +
  // 2 = 12 paints.
  EXPECT_LE(paints, elapsed / 33 + 2) << "at most about 30 paints a second";
  window->set_busy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Redisplays that come too soon while busy are not painted, so the bar may lag behind 100 until
  // this one.
  window->redisplay();
  EXPECT_EQ(bar->value(), 100) << "a redisplay when no longer busy shows the last value";
}

TEST(QtBackendThreadTest, RefusesAThreadOtherThanTheApplications) {
  gui_app();
  bool refused = false;
  // The exception is caught inside the thread, because one that leaves a thread's function ends
  // the program. After join(), the plain bool can be read without a lock.
  std::thread other([&refused] {
    try {
      qt::QtBackend backend;
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  other.join();
  EXPECT_TRUE(refused);
}

TEST(TextCodecTest, WindowsCodePageRoundTripAndUnmappableCharacters) {
  // Every byte but the five that Windows-1252 leaves undefined, which have
  // no Windows-1252 form when typed.
  std::string all, back;
  for (int b = 1; b < 256; ++b) {
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    all += static_cast<char>(b);
    back += undefined ? '?' : static_cast<char>(b);
  }
  EXPECT_EQ(qt::to_cp1252(qt::from_cp1252(all)), back);
  // The code points 0x81 and 0x9D are not passed through as bytes of the same value; they become
  // question marks like other unmappable characters.
  EXPECT_EQ(qt::to_cp1252(QString(QChar(0x81)) + QChar(0x9D) + QChar(0xF1)), "??\xF1");
  EXPECT_EQ(qt::from_cp1252("\x80\x9F"), QString::fromUtf8("€Ÿ"));
  // The emoji takes two QChars in UTF-16 but yields a single question mark.
  EXPECT_EQ(qt::to_cp1252(QString::fromUtf8("a→b😀")), "a?b?");
  EXPECT_EQ(qt::from_message("A\xF1o"), QString::fromUtf8("Año"));
}

TEST(TextCodecTest, AFileNameComesBackAsTheBytesItWentIn) {
  // Valid UTF-8 stands beside stray bytes, a sequence cut short, an encoded surrogate and an
  // overlong form. An ordinary decoder would replace the invalid ones, and the file could then no
  // longer be found by its name.
  for (std::string bytes : {"n\xC3\xB1.txt", "n\xF1.txt", "\xC3", "a\xC3\xB1\xB1\xFF",
                            "\xED\xA0\x80", "\xF0\x9F\x98\x80.txt", "\xC0\xAF"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(qt::to_path(qt::from_path(bytes)), bytes);
  }
  EXPECT_EQ(qt::from_path("n\xC3\xB1\xF0\x9F\x98\x80"), QString::fromUtf8("nñ😀"));
  EXPECT_EQ(qt::to_path(QString::fromUtf8("nó")), "n\xC3\xB3");
}

}  // namespace
}  // namespace platform
