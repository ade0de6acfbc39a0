#include "procedure/support/host_fixture.h"

#include <cstdlib>

#include "host/vordal.h"
#include "hostapp/host.h"
#include "hostapp/schema.h"
#include "procedure/procedure.h"

namespace plema_test {

std::vector<std::string> Call::texts() const {
  std::vector<std::string> out;
  for (const auto& m : window->messages()) out.push_back(m.text);
  return out;
}

void HostFixture::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plema-proc-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  std::string db = path("host.sqlite");
  db_ = hostapp::connect(db, true);
  hostapp::ensure_schema(*db_);
  hostapp::set_database(db);
  exec("INSERT INTO CPC VALUES ($1, '2026', '03', '2026-03-31'), ($1, '2025', '12', "
       "'2025-12-31')",
       {kCompany});
  const char* movement =
      "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, "
      "N_FACTURA, COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) VALUES "
      "('206', $1, $2, 'Sueldos', '17', 'T1', '800100', 'F1', 'C1', $3, $4, '2026', '03', "
      "'01', 'C1', '')";
  exec(movement, {"101", "5105060000", "80", "DB"});
  exec(movement, {"101", "2505010000", "80", "CR"});
  exec(movement, {"102", "5105060000", "10", "DB"});
  vordal::GLO.CIAUSR.set(kCompany);
  vordal::GLO.IDSEDE.set("1000");
  vordal::GLO.INPUT.set("");
  vordal::GLO.BORRA.set("");
}

void HostFixture::TearDown() {
  platform::install_backend(nullptr);
  hostapp::set_period_browser({});
  hostapp::clear_settings();
  hostapp::disconnect();
  db_.reset();
  std::filesystem::remove_all(dir_);
}

void HostFixture::exec(const std::string& sql, const std::vector<std::string>& params) {
  db_->execute(sql, params);
}

std::string HostFixture::path(const std::string& name) const { return (dir_ / name).string(); }

std::vector<platform::Action> HostFixture::filled(const std::string& file, int last) const {
  using platform::Action;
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
    if (control != 0) return;
    for (int n : {kYear, kType, kMonth, kVoucher, kFile, kErase})
      if (platform::Binding* b = win.binding(n)) c.shown[n] = b->text();
  };
  platform::install_backend(c.window);
  plema::PLEMA();
  platform::install_backend(nullptr);
  c.window->on_redisplay = nullptr;
  c.response = vordal::GLOBALRESPONSE();
  return c;
}

}  // namespace plema_test
