/*
 * Builds a small host database for each test and plays scripted user actions against the
 * procedure. SetUp fills the database and the globals the procedure reads; call then installs a
 * scripted window, runs the procedure to its end and gathers what the window showed and what the
 * host was answered. TearDown undoes the process-wide settings, so that no test inherits them.
 */
#include "procedure/support/host_fixture.h"


#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "procedure/procedure.h"

namespace plema_test {

std::vector<std::string> Call::texts() const {
  std::vector<std::string> out;
  for (const auto& m : window->messages()) out.push_back(m.text);
  return out;
}

void HostFixture::SetUp() {
  dir_ = std::make_unique<TempDir>();
  std::string db = path("host.sqlite");
  db_ = create_host_database(db);
  hostapp::set_database(db);
  // Only 2026-03 and 2025-12 exist; a test that needs a missing period enters another, such as
  // 2024-07.
  insert_rows(*db_, "CPC", {"CIA", "ANO", "MES", "FECHA"},
              {{kCompany, "2026", "03", "2026-03-31"}, {kCompany, "2025", "12", "2025-12-31"}});
  // Document 101 balances, 80 DB against 80 CR; document 102 has a lone debit of 10.
  insert_rows(*db_, "MCN",
              {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT", "COSTO",
               "CCOSTO", "VALOR", "TIPO", "ANO_N", "MES_N", "PERIODO_N"},
              {{"206", "101", "5105060000", "Sueldos", "17", "800100", "C1", "C1", "80", "DB",
                "2026", "03", "01"},
               {"206", "101", "2505010000", "Sueldos", "17", "800100", "C1", "C1", "80", "CR",
                "2026", "03", "01"},
               {"206", "102", "5105060000", "Sueldos", "18", "800100", "C1", "C1", "10", "DB",
                "2026", "03", "01"}});
  vordal::GLO.CIAUSR.set(kCompany);
  vordal::GLO.IDSEDE.set("1000");
  // Blanked because a test may preset or type a file name, which would otherwise reach the next
  // one.
  vordal::GLO.INPUT.set("");
  vordal::GLO.BORRA.set("");
}

void HostFixture::TearDown() {
  platform::install_backend(nullptr);
  hostapp::set_period_browser({});
  hostapp::clear_settings();
  hostapp::disconnect();
  // The connections go before the folder that holds their database file.
  db_.reset();
  dir_.reset();
}

std::string HostFixture::path(const std::string& name) const { return dir_->file(name); }

std::vector<platform::Action> HostFixture::filled(const std::string& file, int last) const {
  using platform::Action;
  // The file name must stay fifth: a test drops it by its index, 4.
  std::vector<Action> a{Action::type(kMonth, "03"),     Action::type(kYear, "2026"),
                        Action::type(kVoucher, "206"),  Action::choose(kLiquidacion),
                        Action::type(kFile, file),      Action::choose(kEraseYes)};
  if (last) a.push_back(Action::press(last));
  return a;
}

Call HostFixture::call(std::vector<platform::Action> actions) {
  Call c;
  c.window = std::make_shared<platform::ScriptedBackend>(std::move(actions));
  platform::ScriptedBackend* w = c.window.get();
  c.window->on_redisplay = [&c, w](platform::Window& win, int control) {
    if (w->busy()) c.progress.push_back(vordal::GLO.TREG.load());
    // Control 0 means a full redisplay; each one overwrites the values of the one before.
    if (control != 0) return;
    for (int n : {kYear, kType, kMonth, kVoucher, kFile, kErase})
      if (platform::Binding* b = win.binding(n)) c.shown[n] = b->text();
  };
  platform::install_backend(c.window);
  plema::PLEMA();
  platform::install_backend(nullptr);
  // The callback refers to the local c, while the window lives on in the returned Call.
  c.window->on_redisplay = nullptr;
  c.response = vordal::GLOBALRESPONSE();
  return c;
}

}  // namespace plema_test
