// CreaDetalle: the detail line of a group, or a balancing line of a split.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "export/arc.h"
#include "export/period_date.h"
#include "export/detail.h"
#include "export/selection.h"
#include "export/trace.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/text.h"

namespace plema {
namespace {

using platform::assign;
using platform::cstr;
using platform::view;

// A column holds something: its first character other than a blank sorts
// above the blank.
bool Filled(std::string_view text) {
  // Blanks are skipped and the first other character decides: "  7" is filled, an empty or
  // all-blank text is not. The unsigned cast keeps characters above 127 from sorting below the
  // blank.
  for (char c : text)
    if (c != ' ') return static_cast<unsigned char>(c) > ' ';
  return false;
}

// The first 9 characters of the cost centre (the whole text when shorter,
// its own trailing blanks included) followed by the project value.
void CostCentreAndProject(char (&field)[24], std::string_view cost_centre, std::string_view value) {
  // A cost centre of nine or more characters leaves 15 of the 24 positions to the value; one of
  // four leaves 20.
  std::string_view head = cost_centre.substr(0, 9);
  std::memcpy(field, head.data(), head.size());
  assign(field + head.size(), sizeof field - head.size(), value);
}

// The amount fits the eleven positions of the file's value, or the run stops
// here, before anything of the line is traced or written: the ERP cannot
// load a line of "#".
bool AmountFits(double value, std::string_view document, std::string_view account) {
  // Tested through the same picture that later fills VLRTRS, so the check and the written field
  // agree.
  const std::string shown = platform::format(value, platform::Picture::N011);
  if (shown.find('#') == std::string::npos) return true;
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.2f", value);
  std::string text = "El valor ";
  text += amount;
  text += " de la cuenta ";
  text += account;
  text += " del documento ";
  text += document;
  text += " no cabe en el archivo de interfaz (11 posiciones: de -9999999999 a 99999999999)";
  platform::stop(text);
  return false;
}

}  // namespace

// The account prefix tests go by the group's own account even on a balancing line, where CDGCNT
// carries the clearing account instead. A false answer before grab_arc leaves nothing of the line
// in the file.
bool CreaDetalle(RunState& s) {
  RTXRecord& r = s.RTX;
  vordal::MCNRecord& row = *s.LOC.MCNANT;
  const bool balancing = LineCounter(s) == kBalancingLine;
  const std::string_view account = cstr(row.COD_CONTABLE);
  if (!AmountFits(s.w_Valor, platform::clip(cstr(row.DOCUMENTO)), balancing ? kClearingAccount : account))
    return false;

  r.clear();
  assign(r.TIPRGT, "D");
  // Zero takes the credit code, just as Pass adds it to CREDITO.
  assign(r.TIPOPR, s.w_Valor > 0.0 ? kDebitPosting : kCreditPosting);
  assign(r.CDGCNT, balancing ? kClearingAccount : account);
  platform::format_to(r.VLRTRS, s.w_Valor, platform::Picture::N011);
  // The picture fills the first eleven positions; the cents are fixed, whatever fraction w_Valor
  // has.
  std::memcpy(r.VLRTRS + 11, ".00", 3);
  if (account.starts_with("11")) FormatPeriodDate(r.FCHVLR);

  vordal::CCORecord& cco = vordal::CCO();
  std::memset(&cco, 0, sizeof cco);
  if (balancing) {
    // This changes the saved row itself. The group's own line is already written by then, and Pass
    // copies the live row over MCNANT before the next group.
    platform::assign_cstr(row.COSTO, " ");
    platform::assign_cstr(row.CCOSTO, " ");
  }
  platform::assign_cstr(cco.COSTO, cstr(row.COSTO));
  const std::uint8_t found = vordal::Access_CCO().Fetch();
  if (KeyedReadFailed(found, "CCO")) return false;
  if (found != 0) {
    if (s.LOC.VISUALIZAR)
      (TraceLine() << " ERROR BUSCANDO CCO:COSTO " << cstr(row.COSTO) << " CdgCnt " << view(r.CDGCNT)
                   << " TIPO OPR " << view(r.TIPOPR) << " VALOR " << view(r.VLRTRS) << " TERCERO "
                   << cstr(row.TERCERO) << " N_FACTURA " << cstr(row.N_FACTURA)
                   << " CODIGO CONTABLE " << cstr(row.COD_CONTABLE))
          .write();
    // A missing cost centre does not end the run. With the buffer zeroed, TIPO is neither kind, so
    // outside accounts in "4" the cost centre goes to CCOPEP, and the empty DIVISION becomes "1".
    std::memset(&cco, 0, sizeof cco);
  }

  // Taken after the blanking above, so a balancing line gets a blank cost centre.
  const std::string_view cost_centre = cstr(row.CCOSTO);
  if (account.starts_with("4")) {
    assign(r.CTBENEF, cost_centre);
  } else {
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(cco.TIPO[0])));
    if (kind == 'G') {
      assign(r.CTGASTO, cost_centre);
    } else if (kind == 'O') {
      assign(r.OTROGASTO, cost_centre);
    } else {
      assign(r.CCOPEP, cost_centre);
      const std::string_view project = cstr(row.PROYECTO);
      // A project takes precedence over the third party: one missing from WAD leaves the plain
      // cost centre in CCOPEP and does not fall back to GRAFO and OPER.
      if (Filled(project)) {
        vordal::WADRecord& wad = vordal::WAD();
        platform::assign_cstr(wad.TIPO, "PROYE");
        platform::assign_cstr(wad.CODIGO, project.substr(0, 8));
        const std::uint8_t project_found = vordal::Access_WAD().Fetch();
        if (KeyedReadFailed(project_found, "WAD")) return false;
        if (project_found == 0) CostCentreAndProject(r.CCOPEP, cost_centre, cstr(wad.VALOR));
      } else if (Filled(cstr(row.TERCERO))) {
        assign(r.GRAFO, cstr(row.TERCERO));
        assign(r.OPER, cstr(row.N_FACTURA));
        assign(r.CCOPEP, "");
      }
    }
  }
  // Accounts beginning with 23 or 132020 carry no cost objects.
  if (account.starts_with("23") || account.starts_with("132020")) {
    // Has to follow the branches above, since it undoes them; CTBENEF needs no clearing, being
    // filled only for accounts beginning with "4".
    assign(r.CCOPEP, "");
    assign(r.OTROGASTO, "");
    assign(r.CTGASTO, "");
    assign(r.GRAFO, "");
    assign(r.OPER, "");
  }
  const std::string_view division = cstr(cco.DIVISION);
  assign(r.DIVISION, Filled(division) ? division : "1");
  assign(r.NOMBRE, cstr(row.NOMBRE));

  if (s.LOC.VISUALIZAR) {
    (TraceLine() << " CREA DETALLE, w_Valor " << s.w_Valor << " Rtx:TipRgt " << view(r.TIPRGT)
                 << " Rtx:TipOpr " << view(r.TIPOPR) << " RTX:CDGCNT " << view(r.CDGCNT)
                 << " Rtx:FchVlr " << view(r.FCHVLR) << " RGT:IDTERCERO " << cstr(row.TERCERO)
                 << " RTX:DIVISION " << view(r.DIVISION))
        .write();
    (TraceLine() << " RegTxt DETALLE " << r.view()).write();
  }
  // grab_arc blanks RTX, so the traces have to come first.
  return grab_arc(s);
}

}  // namespace plema
