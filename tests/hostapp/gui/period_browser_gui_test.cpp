// The period browser over a real SQLite file: what it lists, what choosing
// and leaving answer, and what they leave in the CPC buffer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>

#include "host/teska.h"
#include "host/vordal.h"
#include "hostapp/gui/period_browser.h"
#include "hostapp/lib/host_setup.h"
#include "support/host_db.h"
#include "platform/qt/qt_backend.h"
#include "platform/support/gui_driver.h"
#include "platform/text.h"

namespace {

using plema_test::Driver;

// Null unless the active modal widget is a dialog that holds a table, so a message box or no
// window at all is not taken for the browser. The driver steps return false on null before they
// touch any widget.
QDialog* browser() {
  auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return d && d->findChild<QTableWidget*>() ? d : nullptr;
}

// The caption must match exactly, and null comes back when none does. Callers use the result
// unchecked, so "Seleccionar" and "Cancelar" here have to follow the dialog's own captions.
QPushButton* button(QDialog* d, const QString& text) {
  for (QPushButton* b : d->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// The browser's rows as "year-month date", and the selected row (-1: none).
struct Listing {
  std::vector<std::string> rows;
  int selected = -1;
  bool choose_enabled = false;
};

// Copies what the open dialog shows into plain values, so a test can compare them after the dialog
// has closed. Every row needs an item in columns 0 to 2, since the items are read without a null
// check.
Listing listing(QDialog* d) {
  Listing l;
  auto* table = d->findChild<QTableWidget*>();
  for (int r = 0; r < table->rowCount(); ++r)
    l.rows.push_back((table->item(r, 0)->text() + "-" + table->item(r, 1)->text() + " " +
                      table->item(r, 2)->text())
                         .toStdString());
  auto selected = table->selectionModel()->selectedRows();
  l.selected = selected.isEmpty() ? -1 : selected.front().row();
  l.choose_enabled = button(d, "Seleccionar")->isEnabled();
  return l;
}

// Gives each test its own database file and sets up the process-wide state the browser reads: the
// database, the company, the installed browser and backend, and the CPC buffer.
class PeriodBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plema_test::gui_app();
    db = dir.file("host.db");
    auto c = plema_test::create_host_database(db);
    // Inserted in neither ascending nor descending order, so the listing has to sort. Of company
    // 01's five rows two have no valid FECHA, which leaves 2026-02, 2026-01 and 2025-12 as rows 0,
    // 1 and 2.
    plema_test::insert_rows(*c, "CPC", {"CIA", "ANO", "MES", "FECHA"},
                            {{"01", "2025", "12", "2025-12-31"},
                             {"01  ", "2026", "02", "2026-02-28"},   // trailing blanks match
                             {"01", "2026", "01", "2026-01-31"},
                             {"01", "2027", "02", "2027-02-30"},   // no date: no period
                             {"01", "2027", "03", "31/03/2027"},
                             {"02", "2026", "03", "2026-03-31"}});
    hostapp::set_database(db);
    vordal::GLO.CIAUSR.set("01");
    hostapp::gui::install_period_browser();
    platform::install_backend(std::make_shared<platform::qt::QtBackend>());
    set_key("01", "2026", "01");
  }
  // The browser, the backend and the connection outlive the fixture object, so they are reset here
  // for the next test. This runs before dir is destroyed, so the connection is dropped first.
  void TearDown() override {
    hostapp::set_period_browser({});
    platform::install_backend(nullptr);
    hostapp::disconnect();
  }
  static void set_key(const char* cia, const char* year, const char* month) {
    vordal::CPCRecord& cpc = vordal::CPC();
    // Clears the whole record, FECHA included, so no value of an earlier call can pass for one the
    // browser wrote.
    cpc = {};
    platform::assign_cstr(cpc.CIA, cia);
    platform::assign_cstr(cpc.ANO, year);
    platform::assign_cstr(cpc.MES, month);
  }
  // Calls the browser as the module does and answers its response.
  static std::uint8_t call_browser() {
    vordal::GLOBALREQUEST() = 4;
    // The dialog is modal and is answered from within this call, so a test must construct its
    // Driver first.
    teska::TSK_BRWCPC();
    return vordal::GLOBALRESPONSE();
  }

  plema_test::TempDir dir;
  std::string db;
};

// Only the company's periods, newest first: rows whose FECHA is no valid
// date are none and are not listed.
TEST_F(PeriodBrowserTest, ListsTheCompanysPeriodsNewestFirstAndChoosingFillsTheBuffer) {
  Listing seen;
  Driver driver({[&] {
    QDialog* d = browser();
    if (!d) return false;
    seen = listing(d);
    // Row 2 is 2025-12, while the key preselects row 1, 2026-01. Year and month both differ, so
    // the buffer checks below cannot pass on the old key.
    d->findChild<QTableWidget*>()->selectRow(2);
    plema_test::click(button(d, "Seleccionar"));
    return true;
  }});
  ASSERT_EQ(call_browser(), 1);
  EXPECT_EQ(driver.failure(), "");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"2026-02 28/02/2026", "2026-01 31/01/2026",
                                                 "2025-12 31/12/2025"}));
  EXPECT_EQ(seen.selected, 1) << "the period of the key is preselected";
  EXPECT_TRUE(seen.choose_enabled);

  const vordal::CPCRecord& cpc = vordal::CPC();
  EXPECT_EQ(platform::cstr(cpc.CIA), "01");
  EXPECT_EQ(platform::cstr(cpc.ANO), "2025");
  EXPECT_EQ(platform::cstr(cpc.MES), "12");
  // set_key left FECHA empty, so this date can only come from the chosen row.
  EXPECT_EQ(cpc.FECHA.year, 2025);
  EXPECT_EQ(cpc.FECHA.month, 12);
  EXPECT_EQ(cpc.FECHA.day, 31);
}

TEST_F(PeriodBrowserTest, DoubleClickChooses) {
  Driver driver({[&] {
    QDialog* d = browser();
    if (!d) return false;
    auto* table = d->findChild<QTableWidget*>();
    // The rectangle is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the table.
    QRect cell = table->visualItemRect(table->item(0, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    return true;
  }});
  ASSERT_EQ(call_browser(), 1);
  // Row 0 is 2026-02 and the key was month 01, so "02" shows that the double-clicked row was
  // taken, not the preselected one.
  EXPECT_EQ(platform::cstr(vordal::CPC().MES), "02");
}

TEST_F(PeriodBrowserTest, LeavingAnswersTwoAndKeepsTheBuffer) {
  using Leave = void (*)(QDialog*);
  // The unary plus turns each lambda into a plain function pointer. Without it the three have
  // different types and the braced list cannot be deduced.
  for (Leave leave : {+[](QDialog* d) { plema_test::click(button(d, "Cancelar")); },
                      +[](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
                      +[](QDialog* d) { d->close(); }}) {
    // Set again on each round, with values no row has, so a buffer overwritten on leaving would
    // show.
    set_key("01", "2030", "07");   // no such period: nothing preselected
    Listing seen;
    Driver driver({[&] {
      QDialog* d = browser();
      if (!d) return false;
      seen = listing(d);
      leave(d);
      return true;
    }});
    EXPECT_EQ(call_browser(), 2);
    EXPECT_EQ(seen.selected, -1);
    EXPECT_FALSE(seen.choose_enabled);
    EXPECT_EQ(platform::cstr(vordal::CPC().ANO), "2030");
    EXPECT_EQ(platform::cstr(vordal::CPC().MES), "07");
  }
}

// The keyboard: with no period preselected, the first Down selects the
// first row; with one, Down goes to the next.
TEST_F(PeriodBrowserTest, TheFirstDownSelectsTheFirstRow) {
  struct Case {
    const char* year;
    const char* month;
    // With 2030-07 nothing is selected and Down gives row 0; 2026-02 is preselected as row 0 and
    // Down gives row 1.
    int after_down;
  } cases[] = {{"2030", "07", 0}, {"2026", "02", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    set_key("01", c.year, c.month);
    // Neither a row nor the -1 of no selection, so a step that never ran cannot match an expected
    // value.
    int selected = -2;
    Driver driver({[&] {
      QDialog* d = browser();
      if (!d) return false;
      auto* table = d->findChild<QTableWidget*>();
      table->setFocus();
      plema_test::key(table, Qt::Key_Down);
      selected = listing(d).selected;
      plema_test::click(button(d, "Cancelar"));
      return true;
    }});
    EXPECT_EQ(call_browser(), 2);
    EXPECT_EQ(selected, c.after_down);
  }
}

// A company without periods: the browser says so, naming the company, and
// nothing can be chosen.
TEST_F(PeriodBrowserTest, ACompanyWithoutPeriodsIsSaidSo) {
  // The company and the key change together to 09, for which SetUp inserts no row.
  vordal::GLO.CIAUSR.set("09");
  set_key("09", "2026", "01");
  QString said;
  // Starts true, so the check at the end holds only if the button was really read as disabled.
  bool choose_enabled = true;
  Driver driver({[&] {
    QDialog* d = browser();
    if (!d) return false;
    // Joins the texts of all labels, so the comparison also fails if another label shows text.
    for (QLabel* l : d->findChildren<QLabel*>()) said += l->text();
    choose_enabled = button(d, "Seleccionar")->isEnabled();
    plema_test::click(button(d, "Cancelar"));
    return true;
  }});
  EXPECT_EQ(call_browser(), 2);
  EXPECT_EQ(said.toStdString(), "La compañía 09 no tiene periodos contables");
  EXPECT_FALSE(choose_enabled);
}

TEST_F(PeriodBrowserTest, AnUnreadableDatabaseIsAStopMessage) {
  // Dropped after SetUp, so the database still opens but reading the periods fails.
  hostapp::connect(db)->execute("DROP TABLE CPC");
  Driver driver({});
  // The same answer as leaving: the caller sees that no period was chosen.
  EXPECT_EQ(call_browser(), 2);
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].icon, QMessageBox::Critical);
  EXPECT_NE(driver.messages()[0].text.find("the accounting periods cannot be read"),
            std::string::npos);
}

}  // namespace
