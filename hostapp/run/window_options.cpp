#include "hostapp/run/window_options.h"

#include <cstdio>

#include "host/binlo.h"
#include "host/vordal.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/run/outcome.h"
#include "platform/picture.h"
#include "platform/text.h"
#include "procedure/module_interface.h"

namespace hostapp::run {
namespace {

// The settings that the host and the module read; a --set of any other name
// changes nothing.
constexpr std::string_view kTraceSetting = "Visualizar DLL PLEMA";
constexpr std::string_view kKnownSettings[] = {kTraceSetting, "CIAUSR", "IDSEDE"};

// The warning for a --set of a name no part of the program reads; empty for
// a known one.
std::string unknown_setting(const std::string& name) {
  for (std::string_view known : kKnownSettings)
    if (name == known) return "";
  std::string known_list;
  for (std::string_view known : kKnownSettings) (((known_list += known_list.empty() ? "" : ", ") += '"') += known) += '"';
  return "--set \"" + terminal_text(name) + "\" is no setting this program reads (it reads " + known_list +
         "); it changes nothing";
}

// The setting's value, or "" when the host has none; a read that fails is
// no empty setting.
std::string setting(std::string_view name) {
  std::string value = binlo::LEERVSV("plema", 0, name);
  if (*vordal::FileError()) throw CommandFailure(one_line(std::string(vordal::Error()) + " " + vordal::FileError()));
  return value;
}

}  // namespace

void note_warning(std::vector<std::string>& warnings, std::string warning) {
  tell_warning(warning);
  warnings.push_back(std::move(warning));
}

std::vector<std::string> apply_host_options(const WindowOptions& o) {
  std::vector<std::string> warnings;
  for (const std::string& s : o.sets) {
    std::size_t eq = s.find('=');
    if (std::string unknown = unknown_setting(s.substr(0, eq)); !unknown.empty())
      note_warning(warnings, std::move(unknown));
    set_setting(s.substr(0, eq), s.substr(eq + 1));
  }
  // Settings come back in the module's single-byte form; what the command
  // line gives is UTF-8 and is converted the same way.
  vordal::GLO.CIAUSR.set(o.company ? to_cp1252(*o.company) : setting("CIAUSR"));
  vordal::GLO.IDSEDE.set(o.site ? to_cp1252(*o.site) : setting("IDSEDE"));
  vordal::GLO.INPUT.set(o.out);   // a file name is bytes: never converted
  return warnings;
}

bool trace_setting_on() {
  return platform::low_byte(platform::to_number(setting(kTraceSetting))) != 0;
}

std::string trace_off(const std::string& option, const std::string& name) {
  if (trace_setting_on()) return "";
  return option + " " + terminal_text(name) +
         ": no trace line is written while the setting \"Visualizar DLL PLEMA\" is 0 or missing, so no "
         "trace file is created; to trace the run, give --set \"Visualizar DLL PLEMA=1\"";
}

std::string voucher_too_long(const std::string& code) {
  const std::size_t width = to_cp1252(platform::clip(code)).size();
  if (width <= kVoucherWidth) return "";
  return "voucher code " + terminal_text(code) + " has " + std::to_string(width) +
         " characters; the export takes " + std::to_string(kVoucherWidth);
}

std::string blank_options(const WindowOptions& o) {
  auto blank = [](const std::string& v) { return v.find_first_not_of(' ') == std::string::npos; };
  std::string names;
  for (const auto& [name, value] : {std::pair{"--year", &o.year}, std::pair{"--month", &o.month},
                                    std::pair{"--voucher", &o.voucher}, std::pair{"--out", &o.out}})
    if (blank(*value)) (names += names.empty() ? "" : ", ") += name;
  return names;
}

std::vector<platform::Action> window_actions(const WindowOptions& o, bool choose_erase) {
  using platform::Action;
  using namespace plema::controls;
  int type = o.type == "N" ? kNomina : o.type == "P" ? kProvision : kLiquidacion;
  std::vector<Action> actions{Action::type(kMonth, o.month), Action::type(kYear, o.year),
                              Action::type(kVoucher, to_cp1252(o.voucher)), Action::choose(type)};
  if (choose_erase) actions.push_back(Action::choose(o.erase ? kEraseYes : kEraseNo));
  actions.push_back(Action::press(kAceptar));
  return actions;
}

}  // namespace hostapp::run
