// The stored description of the parameter window: its look and its controls,
// positions and sizes in dialog units. Backends render it from this data.
#include <mutex>

#include "procedure/module_interface.h"
#include "procedure/parameter_window.h"

namespace plema {
namespace {

using platform::Color;
using platform::ControlDesc;
using platform::ControlKind;
using platform::kDefaultSize;
using namespace controls;

constexpr Color kBackground{175, 200, 226};

// Controls are added in number order, and those with a `use` must stay in the order of the binding
// list in BuildState: year, transfer type, month, voucher, file, erase, progress. A different
// count makes the Window constructor throw; two swapped text entries would silently write to each
// other's variables.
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

  // The reference returned points into the vector, so it holds only until the next add, which may
  // move the elements. Finish setting a control's extra fields before adding another.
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
  // A radio has no `use` of its own: its choice goes to the variable of the option group named by
  // `option`.
  auto radio = [&](int number, const char* text, int option, int x, int y) {
    ControlDesc& c = add(number, ControlKind::Radio, text, "", "", x, y, kDefaultSize, kDefaultSize);
    c.parent = option;
    c.background = kBackground;
  };

  add(kPrompt, ControlKind::Prompt, "Periodo Contable :", "?GLO:ANO_CONT:PROMPT:2", "", 37, 35, 61, 10);
  // `required` stays false, so ValidatePeriod skips the CPC read when the year is left blank.
  ControlDesc& year = add(kYear, ControlKind::Entry, "", "", "GLO.ANO_CONT", 101, 35, kDefaultSize, 10);
  year.picture = "s4";
  year.hint = "Clase de Prestamo";
  add(kLookup, ControlKind::Button, "...", "?CALLLOOKCPC", "", 151, 35, 10, 10);
  add(kTransferType, ControlKind::Option, "Tipo de Transferencia", "", "LOC.TIPTRF", 32, 49, 177, 23).hint =
      "Borrar Anterior";
  radio(kNomina, "Nomina", kTransferType, 50, 57);
  radio(kLiquidacion, "Liquidacion", kTransferType, 99, 57);
  radio(kProvision, "Provision", kTransferType, 158, 57);
  // Shown between the year and the lookup button (127 + 21 = 148, short of 151), yet added here
  // because its number is 8.
  ControlDesc& month = add(kMonth, ControlKind::Entry, "", "", "GLO.MES_CONT", 127, 35, 21, 10);
  month.picture = "s2";
  month.hint = "Mes Contable";
  add(kSheet, ControlKind::Sheet, "", "?SHEET1", "", 4, 9, 273, 151);
  add(kTab, ControlKind::Tab, "Parametros", "?TAB1", "", 0, 0, kDefaultSize, kDefaultSize).parent = kSheet;
  add(kVoucherLabel, ControlKind::String, "Comprobante :", "?STRING1", "", 51, 82, kDefaultSize, kDefaultSize);
  add(kVoucher, ControlKind::Entry, "", "", "LOC.COMPROBANTE", 103, 82, kDefaultSize, 10).picture = "s6";
  add(kFilePrompt, ControlKind::Prompt, "Archivo a Generar :", "?GLO:INPUT:PROMPT", "", 31, 100, 67, 10);
  ControlDesc& file = add(kFile, ControlKind::Entry, "", "", "GLO.INPUT", 101, 100, 137, 10);
  file.picture = "s50";
  file.hint = "Arhivo a Generar";
  file.path = true;
  add(kErase, ControlKind::Option, "Borrar Anterior ", "", "GLO.BORRA", 145, 115, 107, 23).hint =
      "Borrar Anterior";
  radio(kEraseYes, "Si", kErase, 185, 123);
  radio(kEraseNo, "No", kErase, 217, 123);
  // The sheet ends at 9 + 151 = 160, so both buttons, at 164, sit below it.
  add(kAceptar, ControlKind::Button, "Aceptar", "?BTNACP", "", 150, 164, kDefaultSize, 16).icon =
      "Aceptar.ICO";
  add(kCancelar, ControlKind::Button, "Cancelar", "?CANCEL", "", 215, 164, kDefaultSize, 16).icon =
      "cancelar.ico";
  add(kProgress, ControlKind::Progress, "", "", "GLO.TREG", 79, 146, 126, 8);
  return w;
}

}  // namespace

void StoreParameterWindow() {
  static std::once_flag once;
  // Threads arriving together wait until the description is stored, so BuildState can look it up
  // right afterwards. If storing throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] { platform::store_window(Description()); });
}

}  // namespace plema
