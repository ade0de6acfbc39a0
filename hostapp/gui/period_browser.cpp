/*
 * Lets the user pick one of a company's accounting periods from a modal table and loads the pick
 * into the thread's CPC buffer. The rows are queried first as UTF-8 text, then shown in a dialog
 * whose row numbers double as indexes into that same list. Only the key of the chosen row is
 * carried over; a second, keyed read fills the rest of the buffer, and a failure there puts the
 * earlier buffer back. Text crosses between Windows-1252 in the host's buffers and UTF-8 in the
 * database and Qt.
 */
#include "hostapp/gui/period_browser.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/period_date.h"
#include "hostapp/lib/thread_data.h"
#include "platform/message.h"
#include "platform/text.h"

namespace hostapp::gui {
namespace {

struct Period {
  std::string year, month;   // UTF-8, as stored
  // Used for display only; the keyed read after the choice fetches the date again.
  vordal::Date date;
};

// The company's periods, newest first: the rows with a valid date, since a
// row without one is no period (its keyed read fails). Throws DatabaseError.
std::vector<Period> company_periods(const std::string& company_utf8) {
  // The caller passes the company without trailing blanks, so the column is trimmed too and padded
  // values still match.
  auto rows = connection().query(
      "SELECT ANO, MES, FECHA FROM CPC WHERE rtrim(CIA, ' ') = $1 ORDER BY ANO DESC, MES DESC",
      {company_utf8});
  std::vector<Period> periods;
  for (;;) {
    switch (rows->next()) {
      case Rows::Step::Row:
        // Inside the switch, continue moves on to the next row of the endless loop; only End and
        // Error leave it.
        if (rows->is_null(2)) continue;
        if (std::optional<vordal::Date> date = parse_date(rows->text(2)))
          periods.push_back({std::string(rows->text(0)), std::string(rows->text(1)), *date});
        continue;
      case Rows::Step::End:
        return periods;
      case Rows::Step::Error:
        // The periods gathered so far are dropped, so a partial list is never shown as if it were
        // whole.
        throw DatabaseError(rows->error());
    }
  }
}

// A date shown day first: 31/12/2025.
QString shown_date(const vordal::Date& d) {
  return QStringLiteral("%1/%2/%3")
      .arg(d.day, 2, 10, QChar('0'))
      .arg(d.month, 2, 10, QChar('0'))
      .arg(d.year, 4, 10, QChar('0'));
}

QString trimmed(std::string_view cp1252) {
  return QString::fromStdString(to_utf8(platform::clip(cp1252)));
}

class PeriodDialog : public QDialog {
 public:
  // Table row r is periods[r], and browse_periods indexes the list with the chosen row: sorting
  // the table would break that match. The list is only read here, not kept.
  PeriodDialog(const std::vector<Period>& periods, const QString& company, QWidget* parent)
      : QDialog(parent) {
    setWindowTitle(QStringLiteral("Periodos Contables"));
    auto* layout = new QVBoxLayout(this);
    QString title;
    if (periods.empty())
      title = company.isEmpty() ? QStringLiteral("No hay periodos contables")
                                : QStringLiteral("La compañía %1 no tiene periodos contables").arg(company);
    else
      title = company.isEmpty() ? QStringLiteral("Periodos contables")
                                : QStringLiteral("Periodos contables de la compañía %1").arg(company);
    layout->addWidget(new QLabel(title));

    table_ = new QTableWidget(static_cast<int>(periods.size()), 3, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Año"), QStringLiteral("Mes"), QStringLiteral("Fecha")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < table_->rowCount(); ++r) {
      const Period& p = periods[static_cast<std::size_t>(r)];
      table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(p.year)));
      table_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(p.month)));
      table_->setItem(r, 2, new QTableWidgetItem(shown_date(p.date)));
    }
    table_->resizeRowsToContents();
    // Key presses for the table pass through eventFilter() first.
    table_->installEventFilter(this);
    layout->addWidget(table_);

    auto* buttons = new QDialogButtonBox(this);
    choose_ = buttons->addButton(QStringLiteral("Seleccionar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table_, &QTableWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { update_choose(); });
    // No selection signal has fired yet, so the button's first state, disabled, is set by hand.
    update_choose();
    resize(300, 280);
  }

  // Compares as text, so a month "3" does not match "03". Without a match nothing is selected and
  // the button stays disabled.
  void preselect(const QString& year, const QString& month) {
    for (int r = 0; r < table_->rowCount(); ++r)
      if (table_->item(r, 0)->text().trimmed() == year && table_->item(r, 1)->text().trimmed() == month) {
        table_->selectRow(r);
        table_->scrollToItem(table_->item(r, 0));
        return;
      }
  }

  int chosen() const {   // the chosen row, -1 when none
    auto rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }

 protected:
  // With no row selected, the first Down or Up selects the row the table
  // stands on (the first), instead of moving past it unseen.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != table_ || e->type() != QEvent::KeyPress || chosen() >= 0 || table_->rowCount() == 0)
      return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    // currentRow() is -1 while no cell is current, which max() turns into row 0. Answering true
    // afterwards consumes the key, so the table does not move one row further.
    table_->selectRow(std::max(table_->currentRow(), 0));
    return true;
  }

 private:
  void update_choose() { choose_->setEnabled(chosen() >= 0); }

  QTableWidget* table_;
  QPushButton* choose_;
};

}  // namespace

std::uint8_t browse_periods(QWidget* parent) {
  std::string company = vordal::GLO.CIAUSR.get();   // Windows-1252
  std::vector<Period> periods;
  try {
    periods = company_periods(to_utf8(platform::clip(company)));
  } catch (const DatabaseError& e) {
    platform::stop(std::string("the accounting periods cannot be read: ") + e.what());
    return vordal::kCancelled;
  }
  vordal::CPCRecord& cpc = vordal::CPC();
  PeriodDialog dialog(periods, trimmed(company), parent);
  dialog.preselect(trimmed(platform::cstr(cpc.ANO)), trimmed(platform::cstr(cpc.MES)));
  // The second test keeps an acceptance without a selected row from turning -1 into a huge index
  // below.
  if (dialog.exec() != QDialog::Accepted || dialog.chosen() < 0) return vordal::kCancelled;

  // The data library reads the chosen row into the buffer, date and all; a
  // failed read leaves the buffer's key as the window filled it.
  const Period& p = periods[static_cast<std::size_t>(dialog.chosen())];
  // Copied before the first assignment to the key, since the restore after a failed read must
  // bring back the whole record.
  vordal::CPCRecord before = cpc;
  // The company goes back in its own Windows-1252 form, while year and month, held as UTF-8, are
  // converted.
  platform::assign_cstr(cpc.CIA, company);
  to_cp1252(p.year, cpc.ANO, sizeof cpc.ANO);
  to_cp1252(p.month, cpc.MES, sizeof cpc.MES);
  if (vordal::Access_CPC().Fetch() != 0) {
    cpc = before;
    platform::stop(std::string("the chosen period cannot be read: ") + vordal::Error());
    return vordal::kCancelled;
  }
  return vordal::kCompleted;
}

void install_period_browser() {
  // The active window is looked up at each call, not at installation, so the dialog's parent is
  // whichever window is active when the user browses.
  set_period_browser([] { return browse_periods(QApplication::activeWindow()); });
}

}  // namespace hostapp::gui
