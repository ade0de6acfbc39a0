// The stored description of the parameter window: its look and its controls,
// positions and sizes in dialog units. Backends render it from this data.
#include <mutex>

#include "procedure/parameter_window.h"

namespace plema {
namespace {

using platform::Color;
using platform::ControlDesc;
using platform::ControlKind;
using platform::kDefaultSize;

constexpr Color kBackground{175, 200, 226};

platform::WindowDesc Description() {
  platform::WindowDesc w;
  w.name = kParameterWindow;
  w.label = "P1$WINDOW";
  w.title = "Exportacion Comprobante Contable";
  w.width = 282;
  w.height = 183;
  w.font = {"Arial", 8};
  w.background = kBackground;
  w.help = "~Exportacion_Comprobante_Contable";

  auto add = [&w](int number, ControlKind kind, const char* text, const char* name,
                  const char* use, int x, int y, int width, int height) -> ControlDesc& {
    ControlDesc c;
    c.number = number;
    c.kind = kind;
    c.text = text;
    c.name = name;
    c.use = use;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    w.controls.push_back(std::move(c));
    return w.controls.back();
  };
  auto radio = [&](int number, const char* text, int option, int x, int y) {
    ControlDesc& c = add(number, ControlKind::Radio, text, "", "", x, y, kDefaultSize, kDefaultSize);
    c.parent = option;
    c.background = kBackground;
  };

  add(1, ControlKind::Prompt, "Periodo Contable :", "?GLO:ANO_CONT:PROMPT:2", "", 37, 35, 61, 10);
  ControlDesc& year = add(2, ControlKind::Entry, "", "", "GLO.ANO_CONT", 101, 35, kDefaultSize, 10);
  year.picture = "s4";
  year.hint = "Clase de Prestamo";
  add(3, ControlKind::Button, "...", "?CALLLOOKCPC", "", 151, 35, 10, 10);
  add(4, ControlKind::Option, "Tipo de Transferencia", "", "LOC.TIPTRF", 32, 49, 177, 23).hint =
      "Borrar Anterior";
  radio(5, "Nomina", 4, 50, 57);
  radio(6, "Liquidacion", 4, 99, 57);
  radio(7, "Provision", 4, 158, 57);
  ControlDesc& month = add(8, ControlKind::Entry, "", "", "GLO.MES_CONT", 127, 35, 21, 10);
  month.picture = "s2";
  month.hint = "Mes Contable";
  add(9, ControlKind::Sheet, "", "?SHEET1", "", 4, 9, 273, 151);
  add(10, ControlKind::Tab, "Parametros", "?TAB1", "", 0, 0, kDefaultSize, kDefaultSize).parent = 9;
  add(11, ControlKind::String, "Comprobante :", "?STRING1", "", 51, 82, kDefaultSize, kDefaultSize);
  add(12, ControlKind::Entry, "", "", "LOC.COMPROBANTE", 103, 82, kDefaultSize, 10).picture = "s6";
  add(13, ControlKind::Prompt, "Archivo a Generar :", "?GLO:INPUT:PROMPT", "", 31, 100, 67, 10);
  ControlDesc& file = add(14, ControlKind::Entry, "", "", "GLO.INPUT", 101, 100, 137, 10);
  file.picture = "s50";
  file.hint = "Arhivo a Generar";
  file.path = true;
  add(15, ControlKind::Option, "Borrar Anterior ", "", "GLO.BORRA", 145, 115, 107, 23).hint =
      "Borrar Anterior";
  radio(16, "Si", 15, 185, 123);
  radio(17, "No", 15, 217, 123);
  add(18, ControlKind::Button, "Aceptar", "?BTNACP", "", 150, 164, kDefaultSize, 16).icon =
      "Aceptar.ICO";
  add(19, ControlKind::Button, "Cancelar", "?CANCEL", "", 215, 164, kDefaultSize, 16).icon =
      "cancelar.ico";
  add(20, ControlKind::Progress, "", "", "GLO.TREG", 79, 146, 126, 8);
  return w;
}

}  // namespace

void StoreParameterWindow() {
  static std::once_flag once;
  std::call_once(once, [] { platform::store_window(Description()); });
}

}  // namespace plema
