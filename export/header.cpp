// CreaEncabezado: the header line that opens a document.
#include <cstring>

#include "export/arc.h"
#include "export/period_date.h"
#include "export/header.h"
#include "export/trace.h"
#include "platform/picture.h"

namespace plema {

using platform::assign;
using platform::view;

bool CreaEncabezado(RunState& s) {
  RTXRecord& r = s.RTX;
  r.clear();
  assign(r.TP_REG, "H");
  FormatPeriodDate(r.FCHDCT);

  // The exact letter decides: a lower-case one counts as any other value.
  switch (s.LOC.TIPTRF.c[0]) {
    case 'N': {
      char text[15 + 8];
      std::memcpy(text, "Nomina Periodo ", 15);
      std::memcpy(text + 15, s.RP1.DOCUMENTO.c, 8);
      assign(r.TEXTOCAB, {text, sizeof text});
      assign(r.CLADCT, "NM");
      break;
    }
    case 'L':
      assign(r.CLADCT, "LQ");
      assign(r.TEXTOCAB, "Prestaciones Sociales");
      break;
    default:
      assign(r.CLADCT, "PO");
      assign(r.TEXTOCAB, "Provisiones");
  }

  assign(r.SOCIEDAD, platform::clip(vordal::GLO.IDSEDE.get()));
  std::memcpy(r.FTECONT, r.FCHDCT, sizeof r.FTECONT);
  assign(r.MONEDA, "COP");
  platform::format_to(r.DCTCMP, platform::to_number(platform::cstr(vordal::MCN().DCTCMP)),
                      platform::Picture::N_8);

  if (s.LOC.VISUALIZAR) {
    (TraceLine() << " CREA ENCABEZADO, rtx:tp_reg " << view(r.TP_REG) << " rtx:FchDct "
                 << view(r.FCHDCT) << " Rtx:TextoCab " << view(r.TEXTOCAB) << " Rtx:ClaDct "
                 << view(r.CLADCT) << " Rtx:Sociedad " << view(r.SOCIEDAD) << " Rtx:FteCont "
                 << view(r.FTECONT) << " Rtx:Moneda " << view(r.MONEDA) << " Rtx:DctCmp "
                 << view(r.DCTCMP) << " Loc:TipTrf " << s.LOC.TIPTRF.view())
        .write();
    (TraceLine() << " RegTxt ENCABEZADO " << r.view()).write();
  }
  return grab_arc(s);
}

}  // namespace plema
