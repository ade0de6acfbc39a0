// The parameter window as a user meets it: the real module, the real Qt
// window under the offscreen platform, the period browser and a real SQLite
// file. The user's clicks and keys are played by a driver while the window's
// loop runs.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/vordal.h"
#include "hostapp/run/window_journal.h"
#include "hostapp/gui/window_session.h"
#include "hostapp/journal/journal.h"
#include "hostapp/verify/write_summary.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/run/module_loader.h"
#include "support/file_lines.h"
#include "support/host_db.h"
#include "support/run_plema.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/window_dialog.h"
#include "platform/text.h"
#include "platform/support/gui_driver.h"

namespace plema_test {
namespace {

// The journal's lines as plema gui prints them, into `err`.
hostapp::run::TellLine told_to(std::FILE* err) {
  return [err](const std::string& line) { std::fprintf(err, "plema gui: %s\n", line.c_str()); };
}

using platform::Action;

constexpr int kYear = 2, kLookup = 3, kMonth = 8, kVoucher = 12, kFile = 14;
constexpr int kLiquidacion = 6, kEraseYes = 16;
constexpr int kAceptar = 18, kCancelar = 19, kProgress = 20;

// The parameter window while it is shown, nullptr otherwise.
QDialog* parameter_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && platform::qt::control_widget(d, kYear))
      return d;
  return nullptr;
}

QWidget* control(int number) { return platform::qt::control_widget(parameter_window(), number); }

QString text_of(int number) {
  auto* edit = qobject_cast<QLineEdit*>(control(number));
  return edit ? edit->text() : QString();
}

// The period browser while it is shown, nullptr otherwise.
QDialog* period_browser() {
  auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return d && d->findChild<QTableWidget*>() ? d : nullptr;
}

void press(QDialog* d, const QString& text) {
  for (QPushButton* b : d->findChildren<QPushButton*>())
    if (b->text() == text) click(b);
}

class ParameterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_app();
    auto c = create_host_database(db);
    insert_rows(*c, "VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}, {"IDSEDE", "1000"}});
    insert_rows(*c, "CPC", {"CIA", "ANO", "MES", "FECHA"},
                {{"01", "2026", "10", "2026-10-31"}, {"01", "2026", "11", "2026-11-30"}});
    insert_rows(*c, "CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "D1"}, {"C2", "O", "D2"}});
    std::vector<std::string> columns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE",
                                     "DCTCMP",      "NIT",       "TERCERO",      "COSTO",
                                     "CCOSTO",      "TIPO",      "VALOR",        "ANO_N",
                                     "MES_N",       "PERIODO_N"};
    std::vector<Row> rows;
    for (int i = 0; i < 60; ++i) {
      std::string doc = std::to_string(101 + i / 20), account = i % 3 ? "5105060000" : "2505050000";
      rows.push_back({"206", doc, account, "Nómina " + std::to_string(i), "17",
                      std::to_string(800100 + i % 4), "T", i % 2 ? "C1" : "C2", i % 2 ? "C1" : "C2",
                      i % 5 ? "DB" : "CR", std::to_string(1000 + 37 * i), "2026", "11", "01"});
    }
    insert_rows(*c, "MCN", columns, rows);

    hostapp::set_database(db);
    vordal::GLO.CIAUSR.set("01");
    vordal::GLO.IDSEDE.set("1000");
    vordal::GLO.INPUT.set(out);
    vordal::GLO.BORRA.set("");
  }
  void TearDown() override { hostapp::disconnect(); }

  // Calls the procedure with the real window; the driver plays the user.
  std::string run(Driver& driver, std::vector<Action> starting = {}) {
    std::string last = hostapp::gui::run_with_window(module.procedure(), std::move(starting));
    EXPECT_EQ(driver.failure(), "");
    EXPECT_TRUE(driver.finished());
    return last;
  }

  TempDir dir;
  std::string db = dir.file("host.db");
  std::string out = dir.file("comprobante.txt");
  hostapp::Module module{std::string(PLEMA_BIN_DIR) + "/libplema_module.so"};
};

TEST_F(ParameterWindow, AceptarWithAFieldMissingSaysSoAndPutsTheFocusOnTheYear) {
  bool focus_on_year = false, still_shown = false;
  Driver driver({[] {
                   if (!parameter_window()) return false;
                   type_into(control(kMonth), "11");   // the year stays empty
                   click(control(kAceptar));
                   return true;
                 },
                 [&] {
                   if (driver.messages().empty()) return false;
                   focus_on_year = parameter_window()->focusWidget() == control(kYear);
                   still_shown = parameter_window()->isVisible();
                   click(control(kCancelar));
                   return true;
                 }});
  run(driver);
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0], (ShownMessage{"Indique Campos de Pantalla", QMessageBox::Warning, 1}));
  EXPECT_TRUE(still_shown);
  EXPECT_TRUE(focus_on_year);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ParameterWindow, AMissingPeriodOpensTheBrowserAndChoosingFillsYearAndMonth) {
  QString year, month;
  bool focus_on_year = false;
  Driver driver({[] {
                   if (!parameter_window()) return false;
                   type_into(control(kMonth), "07");
                   type_into(control(kYear), "2030");   // no such period
                   return true;
                 },
                 [] {
                   QDialog* b = period_browser();
                   if (!b) return false;
                   b->findChild<QTableWidget*>()->selectRow(1);   // 2026-10, the older one
                   press(b, "Seleccionar");
                   return true;
                 },
                 [&] {
                   if (period_browser() || text_of(kYear) != "2026") return false;
                   year = text_of(kYear);
                   month = text_of(kMonth);
                   type_into(control(kYear), "2031");   // missing again: this time leave
                   return true;
                 },
                 [] {
                   QDialog* b = period_browser();
                   if (!b) return false;
                   press(b, "Cancelar");
                   return true;
                 },
                 [&] {
                   if (period_browser()) return false;
                   focus_on_year = parameter_window()->focusWidget() == control(kYear);
                   click(control(kCancelar));
                   return true;
                 }});
  run(driver);
  EXPECT_EQ(year, "2026");
  EXPECT_EQ(month, "10");
  EXPECT_TRUE(focus_on_year) << "leaving the browser puts the focus back on the year";
  EXPECT_TRUE(driver.messages().empty());
  EXPECT_EQ(vordal::GLOBALRESPONSE(), 2);
}

// A period whose lookup failed is no period to export: "Aceptar" is refused
// as with a missing field, also when a period was found before, and a click
// made while the year was being refused is dropped with it.
TEST_F(ParameterWindow, AceptarIsRefusedWhileThePeriodLookupHasFailed) {
  struct Case {
    const char* name;
    bool first_a_valid_period;
    bool year_ended_with_return;   // otherwise the click on Aceptar ends the entry
  } cases[] = {
      {"missing year, then a click on Aceptar", false, false},
      {"missing year with Return", false, true},
      {"a valid period, then a missing year", true, true},
      {"a valid period, then a missing year and a click", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    int browsers = 0;
    bool focus_on_year = false;
    Driver driver({[&] {
                     // Leaving an entry by a click takes a window that has the focus.
                     if (!parameter_window() || !parameter_window()->isActiveWindow()) return false;
                     type_into(control(kMonth), "11");
                     if (c.first_a_valid_period) type_into(control(kYear), "2026");
                     type_into(control(kMonth), "07");
                     type_into(control(kYear), "2030", c.year_ended_with_return);   // no such period
                     if (!c.year_ended_with_return) click(control(kAceptar));
                     return true;
                   },
                   [&] {
                     QDialog* b = period_browser();
                     if (!b) return false;
                     ++browsers;
                     press(b, "Cancelar");
                     return true;
                   },
                   [&] {
                     if (period_browser() || !parameter_window()) return false;
                     click(control(kAceptar));
                     return true;
                   },
                   [&] {
                     if (driver.messages().empty() || !parameter_window()) return false;
                     focus_on_year = parameter_window()->focusWidget() == control(kYear);
                     click(control(kCancelar));
                     return true;
                   }});
    run(driver);
    EXPECT_EQ(browsers, 1);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "Indique Campos de Pantalla");
    EXPECT_TRUE(focus_on_year);
    EXPECT_FALSE(std::filesystem::exists(out)) << "an export ran without its period";
  }
}

// A changed year that is missing, then a click on "...": the year's lookup
// opens the browser; leaving it drops the click, so the browser opens once.
TEST_F(ParameterWindow, LookupButtonAfterAMissingYearOpensOneBrowser) {
  int browsers = 0;
  Driver driver({[] {
                   if (!parameter_window() || !parameter_window()->isActiveWindow()) return false;
                   type_into(control(kMonth), "07");
                   type_into(control(kYear), "2030", false);
                   click(control(3));
                   return true;
                 },
                 [&] {
                   if (QDialog* b = period_browser()) {
                     ++browsers;
                     press(b, "Cancelar");
                     return false;
                   }
                   if (browsers == 0) return false;
                   click(control(kCancelar));
                   return true;
                 }});
  run(driver);
  EXPECT_EQ(browsers, 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A file name typed in the window that is the host's database, a file
// SQLite keeps beside it, or the trace file is refused at "Aceptar": a
// message that says why, the focus on the file's entry, the window still
// open, nothing written.
TEST_F(ParameterWindow, ATypedOutputThatIsTheDatabaseOrTheTraceIsRefused) {
  const std::string trace = dir.file("tr.txt");
  write_file(trace, "traza anterior\r\n");
  hostapp::connect(db)->query("PRAGMA journal_mode=WAL")->next();
  hostapp::open_trace_file(trace);
  struct Case {
    std::string typed;
    std::string why;
  } cases[] = {
      {db, "it is the host database " + db},
      {db + "-wal", "it is the host database's file " + db + "-wal"},
      {dir.file("./tr.txt"), "the trace file"},
  };
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::choose(kLiquidacion), Action::choose(kEraseYes)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    bool focus_on_file = false, still_shown = false;
    Driver driver({[&] {
                     if (!parameter_window() || !parameter_window()->isActiveWindow() || text_of(kYear) != "2026")
                       return false;
                     type_into(control(kFile), QString::fromStdString(c.typed));
                     click(control(kAceptar));
                     return true;
                   },
                   [&] {
                     if (driver.messages().empty()) return false;
                     still_shown = parameter_window() != nullptr;
                     focus_on_file = still_shown && parameter_window()->focusWidget() == control(kFile);
                     click(control(kCancelar));
                     return true;
                   }});
    // The window with the message over it, as the user sees them; that of
    // the database is written to the build folder as window-refused.png to
    // be looked at.
    QImage picture;
    driver.on_message = [&](QMessageBox& box) {
      QDialog* window = parameter_window();
      if (!window) return;
      picture = window->grab().toImage();
      QPainter painter(&picture);
      painter.drawPixmap(box.geometry().topLeft() - window->geometry().topLeft(), box.grab());
      if (c.typed == db) picture.save(QString::fromStdString(std::string(PLEMA_BIN_DIR) + "/../window-refused.png"));
    };
    const std::string last = run(driver, starting);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.messages()[0].text.rfind("No se puede usar el archivo de salida " + c.typed + ": ", 0), 0u)
        << driver.messages()[0].text;
    EXPECT_NE(driver.messages()[0].text.find(c.why), std::string::npos) << driver.messages()[0].text;
    EXPECT_EQ(last, driver.messages()[0].text);
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(still_shown);
    EXPECT_TRUE(focus_on_file);
  }
  hostapp::close_trace_file();
  EXPECT_EQ(read_file(trace), "traza anterior\r\n");
  auto again = hostapp::connect(db);
  auto rows = again->query("SELECT COUNT(*) FROM MCN");
  ASSERT_EQ(rows->next(), hostapp::Rows::Step::Row);
  EXPECT_EQ(rows->text(0), "60") << "the database is as it was";
}

// A file name holding a byte below 0x20 or 0x7F (a pasted newline, a tab)
// is refused whichever way it comes, with the byte shown escaped: typed in
// the window or preset there, --out, --trace-file, a batch --name pattern.
// No file is made under it, and the name without it keeps its content.
TEST_F(ParameterWindow, AFileNameWithAControlByteIsRefusedEveryWayItComes) {
  struct Case {
    const char* name;
    std::string file;      // the name with its control byte
    const char* escaped;   // how the message shows the byte
    std::vector<std::string> command;   // plema's arguments; none: the window
    bool typed = false;    // the window: pasted into the entry, otherwise preset
  } cases[] = {
      {"pasted, a newline", out + "\n", "\\x0A", {}, true},
      {"preset, a tab", out + "\t", "\\x09", {}},
      {"--out, a carriage return", out + "\r", "\\x0D",
       {"export", "--db", db, "--year", "2026", "--month", "11", "--out", out + "\r"}},
      {"--trace-file, DEL", dir.file("tr\x7F.txt"), "\\x7F",
       {"export", "--db", db, "--year", "2026", "--month", "11", "--out", out, "--trace-file",
        dir.file("tr\x7F.txt"), "--set", "Visualizar DLL PLEMA=1"}},
      {"batch --name, an escape", dir.file("2026\x1B.txt"), "\\x1B",
       {"batch", "--db", db, "--year", "2026", "--month", "11", "--out-dir", dir.path(), "--name", "{year}\x1B.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(out, "last month\r\n");
    std::string said;
    if (!c.command.empty()) {
      PlemaRun r = run_plema(c.command);
      EXPECT_EQ(r.status, 2) << r.err;
      said = r.err;
    } else {
      vordal::GLO.INPUT.set(c.typed ? out : c.file);
      std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                                   Action::choose(kLiquidacion), Action::choose(kEraseYes)};
      bool focus_on_file = false;
      Driver driver({[&] {
                       if (!parameter_window() || !parameter_window()->isActiveWindow() || text_of(kYear) != "2026")
                         return false;
                       if (c.typed) paste_into(control(kFile), QString::fromStdString(c.file), false);
                       click(control(kAceptar));
                       return true;
                     },
                     [&] {
                       if (driver.messages().empty()) return false;
                       focus_on_file = parameter_window() && parameter_window()->focusWidget() == control(kFile);
                       click(control(kCancelar));
                       return true;
                     }});
      run(driver, starting);
      ASSERT_EQ(driver.messages().size(), 1u);
      EXPECT_EQ(driver.messages()[0].icon, QMessageBox::Critical);
      EXPECT_TRUE(focus_on_file);
      said = driver.messages()[0].text;
    }
    EXPECT_NE(said.find(std::string("control character ") + c.escaped), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(c.file)) << "a file was made under the name with the control byte";
    EXPECT_EQ(read_file(out), "last month\r\n");
  }
}

// A click the user made before a handler changed the window (the browser
// opened by the year or by an earlier click, a period picked in it) is
// dropped: nothing is exported that the user did not see when pressing.
TEST_F(ParameterWindow, AClickQueuedBehindTheBrowserIsDropped) {
  struct Case {
    const char* name;
    void (*user)();
  } cases[] = {
      {"a missing year, then a click on Aceptar",
       [] {
         type_into(control(kMonth), "07");
         type_into(control(kYear), "2030", false);   // no such period; the click ends the entry
         click(control(kAceptar));
       }},
      {"two quick clicks on the lookup button",
       [] {
         click(control(kLookup));
         click(control(kLookup));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int browsers = 0;
    QString year, month;
    Driver driver({[&] {
                     if (!parameter_window() || !parameter_window()->isActiveWindow()) return false;
                     c.user();
                     return true;
                   },
                   [&] {
                     QDialog* b = period_browser();
                     if (!b) return false;
                     ++browsers;
                     b->findChild<QTableWidget*>()->selectRow(1);   // 2026-10
                     press(b, "Seleccionar");
                     return true;
                   },
                   [&] {
                     if (period_browser()) {
                       ++browsers;
                       press(period_browser(), "Cancelar");
                       return false;
                     }
                     if (!parameter_window() || text_of(kMonth) != "10") return false;
                     year = text_of(kYear);
                     month = text_of(kMonth);
                     click(control(kCancelar));
                     return true;
                   }});
    EXPECT_EQ(run(driver), "");
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(year + "-" + month, "2026-10");
    EXPECT_FALSE(std::filesystem::exists(out)) << "an export ran that the user never saw";
  }
}

// Calls `then` when the widget is hidden (a dialog closing), from inside
// its hiding.
class OnHide : public QObject {
 public:
  OnHide(QWidget* w, std::function<void()> then) : then_(std::move(then)) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide && then_) std::exchange(then_, {})();
    return false;
  }

 private:
  std::function<void()> then_;
};

// A click made right after a pick in the period browser, before the window
// showed the picked period, is dropped, whether it reaches the window while
// the pick's handler still runs or once it is over; a click made after the
// window showed it exports the picked period. The clicks are stamped as the
// windowing system stamps a user's; the handler is held 2 ms past the pick,
// so that the window is painted anew in a later millisecond than the click.
TEST_F(ParameterWindow, AClickMadeBeforeThePickedPeriodIsShownIsDropped) {
  struct Case {
    const char* name;
    bool from_lookup;   // the "..." button; otherwise a year with no period
    bool while_handled;   // the click comes while the handler runs; otherwise after it
  } cases[] = {
      {"year, click while the pick is handled", false, true},
      {"year, click handed on after the pick, made before it showed", false, false},
      {"lookup, click while the pick is handled", true, true},
      {"lookup, click handed on after the pick, made before it showed", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(out, "last month\r\n");
    std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                                 Action::choose(kLiquidacion), Action::choose(kEraseYes)};
    std::unique_ptr<OnHide> hook;
    quint64 made = 0;   // when the early click was made
    QString shown_year, shown_month;
    std::string before_fresh_click;
    Driver driver({[&] {
                     if (!parameter_window() || !parameter_window()->isActiveWindow() || text_of(kYear) != "2026")
                       return false;
                     if (c.from_lookup)
                       click(control(kLookup));
                     else
                       type_into(control(kYear), "2030");   // no such period
                     return true;
                   },
                   [&] {
                     QDialog* b = period_browser();
                     if (!b) return false;
                     hook = std::make_unique<OnHide>(b, [&] {
                       made = user_clock();
                       if (c.while_handled) click(control(kAceptar), made);
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     });
                     auto* table = b->findChild<QTableWidget*>();
                     double_click(table->viewport(), table->visualItemRect(table->item(1, 0)).center());   // 2026-10
                     return true;
                   },
                   [&] {
                     if (period_browser() || !parameter_window()) return false;
                     if (!c.while_handled) click(control(kAceptar), made);
                     return true;
                   },
                   [&] {
                     if (!parameter_window()) return true;   // the early click exported: the checks below fail
                     shown_year = text_of(kYear);
                     shown_month = text_of(kMonth);
                     before_fresh_click = read_file(out);
                     click(control(kAceptar));
                     return true;
                   }});
    EXPECT_EQ(run(driver, starting), "FIN DEL PROCESO");
    EXPECT_EQ(shown_year + "-" + shown_month, "2026-10");
    EXPECT_EQ(before_fresh_click, "last month\r\n") << "an export ran for a period the window did not show";
    EXPECT_EQ(read_file(out), "") << "2026-10 has no movements: the fresh click exported it, erasing";
  }
}

// Return or Escape typed while the export runs, before "FIN DEL PROCESO"
// was shown, does not answer the message; pressed once it is shown, it does.
TEST_F(ParameterWindow, AKeyTypedAheadOfTheEndMessageDoesNotAnswerIt) {
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::choose(kLiquidacion), Action::choose(kEraseYes)};
  quint64 pressed = 0;
  bool kept = false, answered = false;
  Driver driver({[&] {
    if (!parameter_window() || text_of(kYear) != "2026") return false;
    pressed = user_clock();
    click(control(kAceptar), pressed);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));   // the message comes in a later millisecond
    return true;
  }});
  driver.on_message = [&](QMessageBox& box) {
    if (box.text() != "FIN DEL PROCESO") return;
    key(&box, Qt::Key_Return, {}, pressed);
    key(&box, Qt::Key_Escape, {}, pressed);
    kept = box.isVisible();
    key(&box, Qt::Key_Return);
    answered = !box.isVisible();
  };
  EXPECT_EQ(run(driver, starting), "FIN DEL PROCESO");
  EXPECT_TRUE(kept) << "a key typed before the message was shown answered it";
  EXPECT_TRUE(answered);
}

// A preset name longer than the entry shows, or one that is no UTF-8, is
// written under the whole name, also after Return on the entry untouched.
TEST_F(ParameterWindow, APresetNameIsWrittenWholeAfterReturnInItsEntry) {
  std::filesystem::create_directory(dir.file("longdir"));
  for (const std::string& name :
       {dir.file("longdir/comprobante-contable-206-noviembre-2026-liquidacion.txt"), dir.file("n\xF1.txt")}) {
    SCOPED_TRACE(name);
    vordal::GLO.INPUT.set(name);
    std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                                 Action::choose(kLiquidacion), Action::choose(kEraseYes)};
    Driver driver({[] {
      if (!parameter_window() || text_of(kYear) != "2026") return false;
      QWidget* entry = control(kFile);
      entry->setFocus();
      QTest::keyClick(entry, Qt::Key_Return);
      click(control(kAceptar));
      return true;
    }});
    EXPECT_EQ(run(driver, starting), "FIN DEL PROCESO");
    EXPECT_EQ(platform::clip(vordal::GLO.INPUT.get()), name);
    EXPECT_GT(read_file(name).size(), 249u) << "nothing written under the whole name";
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("longdir"))) files += !entry.is_directory();
  EXPECT_EQ(files, 1u) << "a file written under a cut name";
}

// "3" is the month "03", as the periods store it: the period is found.
TEST_F(ParameterWindow, AMonthTypedWithOneDigitIsReadWithTwo) {
  insert_rows(*hostapp::connect(db), "CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "03", "2026-03-31"}});
  QString month;
  bool browser = false;
  Driver driver({[] {
                   if (!parameter_window()) return false;
                   type_into(control(kMonth), "3");
                   type_into(control(kYear), "2026");
                   return true;
                 },
                 [&] {
                   browser = browser || period_browser();
                   if (period_browser()) press(period_browser(), "Cancelar");
                   if (text_of(kMonth) != "03" && !browser) return false;
                   month = text_of(kMonth);
                   click(control(kCancelar));
                   return true;
                 }});
  run(driver);
  EXPECT_FALSE(browser) << "the period 2026-03 was not found";
  EXPECT_EQ(month, "03");
}

// Tab goes row by row, left to right: year, month, lookup, the transfer
// type, voucher, file, erase choice, Aceptar, Cancelar. In an option group
// it stops on the chosen radio.
TEST_F(ParameterWindow, TabGoesTheWayTheEyeReadsTheWindow) {
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::choose(kLiquidacion), Action::choose(kEraseYes)};
  std::vector<int> order;
  Driver driver({[&] {
    if (!parameter_window() || !parameter_window()->isActiveWindow() ||
        !qobject_cast<QRadioButton*>(control(kLiquidacion))->isChecked())
      return false;   // the starting values are in
    control(kYear)->setFocus();
    for (int i = 0; i < 9; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order.push_back(QApplication::focusWidget()->property(platform::qt::kControlProperty).toInt());
    }
    click(control(kCancelar));
    return true;
  }});
  run(driver, starting);
  EXPECT_EQ(order, (std::vector<int>{kMonth, kLookup, kLiquidacion, kVoucher, kFile, kEraseYes, kAceptar,
                                     kCancelar, kYear}));
}

TEST_F(ParameterWindow, AFullExportWritesTheSameBytesAsPlemaExport) {
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::type(kVoucher, "206"), Action::choose(kLiquidacion),
                               Action::choose(kEraseYes)};
  // The highest value the progress bar showed while the rows were read.
  int highest = 0;
  Driver driver({[&] {
    if (!parameter_window() || text_of(kYear) != "2026") return false;
    QObject::connect(qobject_cast<QProgressBar*>(control(kProgress)), &QProgressBar::valueChanged,
                     [&highest](int v) { highest = std::max(highest, v); });
    click(control(kAceptar));
    return true;
  }});
  EXPECT_EQ(run(driver, starting), "FIN DEL PROCESO");
  EXPECT_GT(highest, 0) << "the bar moves while the rows are read";
  EXPECT_EQ(parameter_window(), nullptr) << "the window closes after the export";

  std::string again = dir.file("again.txt");
  PlemaRun r = run_plema({"export", "--db", db, "--year", "2026", "--month", "11", "--out", again,
                          "--erase", "--company", "01", "--site", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(out);
  EXPECT_GT(bytes.size(), 3u * 249u);
  EXPECT_EQ(bytes, read_file(again));
}

// The export a user starts with "Aceptar" is journaled like plema export's:
// a row per export with what it wrote; the second export of the voucher is
// named before it runs and compared after it; a window left without an
// export adds no row. The file name is held with trailing blanks, as typed:
// the export opens it without them, and the journal names that file.
TEST_F(ParameterWindow, AnExportFromTheWindowIsJournaledAndARepeatIsNamed) {
  // Each document's debits exceed its credits: a credit of the difference
  // balances it, so that a first export has nothing to warn of.
  insert_rows(*hostapp::connect(db), "MCN",
              {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT", "TERCERO", "COSTO",
               "CCOSTO", "TIPO", "VALOR", "ANO_N", "MES_N", "PERIODO_N"},
              {{"206", "101", "2370050000", "Neto", "17", "800100", "T", "C1", "C1", "CR", "16810", "2026", "11", "01"},
               {"206", "102", "2370050000", "Neto", "17", "800100", "T", "C1", "C1", "CR", "25690", "2026", "11", "01"},
               {"206", "103", "2370050000", "Neto", "17", "800100", "T", "C1", "C1", "CR", "34570", "2026", "11", "01"}});
  vordal::GLO.INPUT.set(out + "   ");
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::type(kVoucher, "206"), Action::choose(kLiquidacion),
                               Action::choose(kEraseYes)};
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  auto run_window = [&](bool press_aceptar) {
    hostapp::run::WindowJournal journal(db, told_to(err));
    Driver driver({[&] {
      if (!parameter_window() || text_of(kYear) != "2026") return false;
      click(control(press_aceptar ? kAceptar : kCancelar));
      return true;
    }});
    std::string last = hostapp::gui::run_with_window(module.procedure(), starting, journal.hooks());
    EXPECT_EQ(driver.failure(), "");
    return last;
  };
  auto said = [&] {
    std::fflush(err);
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    return text;
  };

  ASSERT_EQ(run_window(true), "FIN DEL PROCESO");
  const std::string bytes = read_file(out);
  ASSERT_GT(bytes.size(), 249u);
  EXPECT_EQ(said(), "") << "a first export has nothing to warn of";
  ASSERT_EQ(run_window(true), "FIN DEL PROCESO");
  EXPECT_EQ(run_window(false), "");

  std::vector<hostapp::journal::Entry> rows = hostapp::journal::Journal(db).history({.limit = 0});
  ASSERT_EQ(rows.size(), 2u) << "one row per export, none for the window left";
  const std::int64_t lines = static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const std::string sha = hostapp::file_sha256(out).value();
  for (const auto& e : rows) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.command, "gui");
    EXPECT_EQ(e.key, (hostapp::journal::RunKey{"01", "2026", "11", "206", "L"}));
    EXPECT_EQ(e.site, "1000");
    EXPECT_EQ(e.output, std::filesystem::canonical(out).string());
    EXPECT_TRUE(e.erase);
    EXPECT_EQ(e.exit_status, 0);
    EXPECT_EQ(e.outcome, "FIN DEL PROCESO");
    EXPECT_FALSE(e.unfinished());
    EXPECT_EQ(e.lines_written, lines);
    EXPECT_EQ(e.bytes_written, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(e.run_sha256, sha);
    EXPECT_EQ(e.file_sha256, sha);
  }
  // Newest first: the second export found the file the first one left.
  EXPECT_EQ(rows[0].size_before, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(rows[1].size_before, 0);
  const std::string text = said();
  EXPECT_NE(text.find("plema gui: warning: voucher '206' of 2026-11 (company '01', type L) was exported "
                      "before: export " + std::to_string(rows[1].id)),
            std::string::npos) << text;
  EXPECT_NE(text.find("the same content as export " + std::to_string(rows[1].id)), std::string::npos) << text;
  std::fclose(err);
}

// An export from the window that fails (its folder is not there) is
// recorded as failed, and nothing is compared with the earlier export:
// nothing was written to compare.
TEST_F(ParameterWindow, AFailedExportFromTheWindowIsRecordedAsFailedAndNotCompared) {
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::type(kVoucher, "206"), Action::choose(kLiquidacion),
                               Action::choose(kEraseYes)};
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  auto run_window = [&](const std::string& file) {
    vordal::GLO.INPUT.set(file);
    hostapp::run::WindowJournal journal(db, told_to(err));
    Driver driver({[&] {
      if (!parameter_window() || text_of(kYear) != "2026") return false;
      click(control(kAceptar));
      return true;
    }});
    std::string last = hostapp::gui::run_with_window(module.procedure(), starting, journal.hooks());
    return last;
  };
  ASSERT_EQ(run_window(out), "FIN DEL PROCESO");
  EXPECT_NE(run_window(dir.file("missing/out.txt")), "FIN DEL PROCESO");
  std::fflush(err);
  std::rewind(err);
  std::string text;
  for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
  std::fclose(err);
  const auto rows = hostapp::journal::Journal(db).history({.limit = 0});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].unfinished());
  EXPECT_EQ(rows[0].exit_status, 1) << rows[0].outcome;
  EXPECT_EQ(rows[0].lines_written, 0);
  EXPECT_EQ(text.find("differs from export"), std::string::npos) << text;
  EXPECT_EQ(text.find("the same content"), std::string::npos) << text;
}

// What an export that ended with "FIN DEL PROCESO" warns of is said in the
// window, before it closes, as plema export warns, and on the host's
// standard error: a period without movements; documents that do not
// balance, each on a line of its own, as plema verify judges them.
TEST_F(ParameterWindow, AWarningAboutWhatTheExportWroteIsShownInTheWindow) {
  struct Line {
    std::string starts, holds;
  };
  const std::string unbalanced = "of this run: the document part does not balance: ";
  const std::string refused = ": the ERP refuses an unbalanced document";
  struct Case {
    const char* month;
    std::vector<Line> shown;   // the lines of the warning, in order
  } cases[] = {
      // No file was there before: none was emptied.
      {"10", {{"the selection holds no movements: voucher '206' of 2026-10", "holds no line"}}},
      // Document 101 holds movements 0 to 19 of 1000 + 37 i, every fifth a
      // credit: debits 21920 less credits 5110 is 16810, however they net;
      // 102 and 103 likewise.
      {"11",
       {{"line 1 " + unbalanced, "difference 16810" + refused},
        {"line 12 " + unbalanced, "difference 25690" + refused},
        {"line 23 " + unbalanced, "difference 34570" + refused}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    std::vector<Action> starting{Action::type(kMonth, c.month), Action::type(kYear, "2026"),
                                 Action::type(kVoucher, "206"), Action::choose(kLiquidacion),
                                 Action::choose(kEraseYes)};
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    std::string shown;
    {
      hostapp::run::WindowJournal journal(db, told_to(err));
      const QString month = c.month;
      Driver driver({[month] {
        if (!parameter_window() || text_of(kMonth) != month) return false;
        click(control(kAceptar));
        return true;
      }});
      EXPECT_EQ(hostapp::gui::run_with_window(module.procedure(), starting, journal.hooks()), "FIN DEL PROCESO");
      EXPECT_EQ(driver.failure(), "");
      ASSERT_EQ(driver.messages().size(), 2u);
      EXPECT_EQ(driver.messages()[0].text, "FIN DEL PROCESO");
      EXPECT_EQ(driver.messages()[1].icon, QMessageBox::Warning);
      shown = driver.messages()[1].text;
    }   // the journal finishes: it writes to err
    std::rewind(err);
    std::string said;
    for (int ch; (ch = std::fgetc(err)) != EOF;) said += static_cast<char>(ch);
    std::fclose(err);
    std::istringstream window_lines(shown), said_lines(said);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      std::string line, host_line;
      ASSERT_TRUE(std::getline(window_lines, line)) << shown;
      EXPECT_EQ(line.rfind(c.shown[i].starts, 0), 0u) << line;
      EXPECT_NE(line.find(c.shown[i].holds), std::string::npos) << line;
      ASSERT_TRUE(std::getline(said_lines, host_line)) << said;
      EXPECT_EQ(host_line, "plema gui: warning: " + line);
    }
    std::string more;
    EXPECT_FALSE(std::getline(window_lines, more)) << "no other warning: " << shown;
    EXPECT_FALSE(std::getline(said_lines, more)) << said;
  }
}

// What plema export warns of about the journal and the file is shown in the
// window before it closes, in the box that follows "FIN DEL PROCESO": the
// voucher exported before, a file appended to that now holds it twice, a
// journal that cannot complete the run's row.
TEST_F(ParameterWindow, TheJournalsWarningsAreShownInTheWindowBeforeItCloses) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  auto export_once = [&](bool erase) {
    std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                                 Action::choose(kLiquidacion), Action::choose(erase ? kEraseYes : 17)};
    hostapp::run::WindowJournal journal(db, told_to(err));
    Driver driver({[&] {
      if (!parameter_window() || text_of(kYear) != "2026") return false;
      click(control(kAceptar));
      return true;
    }});
    EXPECT_EQ(hostapp::gui::run_with_window(module.procedure(), starting, journal.hooks()), "FIN DEL PROCESO");
    EXPECT_EQ(driver.failure(), "");
    EXPECT_FALSE(driver.messages().empty());
    EXPECT_EQ(driver.messages()[0].text, "FIN DEL PROCESO");
    return driver.messages().size() > 1 ? driver.messages()[1].text : std::string();
  };
  const std::string voucher = "voucher '206' of 2026-11 (company '01', type L)";
  EXPECT_EQ(export_once(true).find("exported before"), std::string::npos) << "the first export";
  const std::int64_t first = hostapp::journal::Journal(db).history({.limit = 0}).front().id;
  const std::string appended = export_once(false);
  EXPECT_NE(appended.find(voucher + " was exported before: export " + std::to_string(first)), std::string::npos)
      << appended;
  EXPECT_NE(appended.find("appended: " + std::filesystem::canonical(out).string() + " now holds " + voucher + " twice"),
            std::string::npos) << appended;

  hostapp::connect(db)->query(
      "CREATE TRIGGER refuse BEFORE UPDATE ON PLEMA_EXPORTS BEGIN SELECT RAISE(ABORT, 'the journal refuses rows'); END")->next();
  hostapp::disconnect();
  const std::string refused = export_once(true);
  EXPECT_NE(refused.find("the journal refuses rows"), std::string::npos) << refused;
  std::fclose(err);
}

// A period or setting changed between the window's reading and "Aceptar"
// stops the run with a message saying what changed; the window stays open
// with its entries as they were, and "Aceptar" again exports the current
// state: the new date in the header. A period that is gone is refused.
TEST_F(ParameterWindow, APeriodOrSettingChangedSinceTheWindowReadItKeepsTheWindowOpen) {
  struct Case {
    const char* name;
    const char* change;   // SQL run by another program before "Aceptar"
    const char* said;     // in the message
    const char* header_date;   // in the first line the export writes again; none: refused
    const char* undo;
  } cases[] = {
      {"the period's date", "UPDATE CPC SET FECHA = '2026-11-29' WHERE ANO = '2026' AND MES = '11'",
       "had FECHA 2026-11-30 when read and has 2026-11-29 now", "29.11.2026",
       "UPDATE CPC SET FECHA = '2026-11-30' WHERE ANO = '2026' AND MES = '11'"},
      {"a setting", "INSERT INTO VSV (NOMBRE, VALOR) VALUES ('Visualizar DLL PLEMA', '0')",
       "the host setting Visualizar DLL PLEMA in table VSV was no setting when read and is '0' now", "30.11.2026",
       "DELETE FROM VSV WHERE NOMBRE = 'Visualizar DLL PLEMA'"},
      {"the period gone", "DELETE FROM CPC WHERE ANO = '2026' AND MES = '11'", "is gone since it was read", nullptr,
       "INSERT INTO CPC (CIA, ANO, MES, FECHA) VALUES ('01', '2026', '11', '2026-11-30')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(out, "last month\r\n");
    std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                                 Action::choose(kLiquidacion), Action::choose(kEraseYes)};
    bool still_shown = false;
    QString entries;
    std::string kept;
    Driver driver({[&] {
                     if (!parameter_window() || !parameter_window()->isActiveWindow() || text_of(kYear) != "2026")
                       return false;
                     hostapp::connect(db)->query(c.change)->next();
                     click(control(kAceptar));
                     return true;
                   },
                   [&] {
                     if (driver.messages().empty() || !parameter_window()) return false;
                     still_shown = parameter_window()->isVisible();
                     entries = text_of(kYear) + "-" + text_of(kMonth) + " " + text_of(kFile);
                     kept = read_file(out);
                     click(control(kAceptar));
                     return true;
                   }});
    // A refused period: leave. Otherwise the window closes after the export.
    if (!c.header_date)
      driver.add([&] {
        if (driver.messages().size() < 2 || !parameter_window()) return false;
        click(control(kCancelar));
        return true;
      });
    const std::string last = run(driver, starting);
    ASSERT_GE(driver.messages().size(), 2u);
    EXPECT_NE(driver.messages()[0].text.find(c.said), std::string::npos) << driver.messages()[0].text;
    EXPECT_TRUE(still_shown);
    EXPECT_EQ(entries.toStdString(), "2026-11 " + out);
    EXPECT_EQ(kept, "last month\r\n") << "the stopped run wrote the file";
    if (c.header_date) {
      EXPECT_EQ(last, "FIN DEL PROCESO");
      EXPECT_NE(read_file(out).substr(0, 30).find(c.header_date), std::string::npos) << read_file(out).substr(0, 30);
    } else {
      EXPECT_NE(last, "FIN DEL PROCESO");
      EXPECT_EQ(read_file(out), "last month\r\n");
    }
    hostapp::connect(db)->query(c.undo)->next();
  }
}

TEST_F(ParameterWindow, CancelarOrClosingTheWindowEndsWithResponseTwo) {
  using Leave = void (*)();
  for (Leave leave : {+[] { click(control(kCancelar)); }, +[] { parameter_window()->close(); }}) {
    Driver driver({[leave] {
      if (!parameter_window()) return false;
      leave();
      return true;
    }});
    EXPECT_EQ(run(driver), "");
    EXPECT_EQ(vordal::GLOBALRESPONSE(), 2);
    EXPECT_EQ(parameter_window(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The window as a user sees it with the demo's values filled in, written to
// the build folder as window.png to be looked at.
TEST_F(ParameterWindow, PictureOfTheWindowWithTheDemosValues) {
  vordal::GLO.INPUT.set("build/demo/plema.txt");
  std::vector<Action> starting{Action::type(kMonth, "11"), Action::type(kYear, "2026"),
                               Action::type(kVoucher, "206"), Action::choose(kLiquidacion),
                               Action::choose(kEraseYes)};
  QImage picture;
  QString file;
  bool erase = false;
  Driver driver({[&] {
    if (!parameter_window() || text_of(kYear) != "2026") return false;
    file = text_of(kFile);
    erase = qobject_cast<QRadioButton*>(control(kEraseYes))->isChecked();
    control(kYear)->setFocus();
    picture = parameter_window()->grab().toImage();
    click(control(kCancelar));
    return true;
  }});
  run(driver, starting);
  EXPECT_EQ(file, "build/demo/plema.txt");
  EXPECT_TRUE(erase) << "a choice played before a redisplay still shows";
  ASSERT_FALSE(picture.isNull());
  std::string path = std::string(PLEMA_BIN_DIR) + "/../window.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
}

}  // namespace
}  // namespace plema_test
