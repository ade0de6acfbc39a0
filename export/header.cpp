// CreaEncabezado: the header line that opens a document.
#include <cstring>
#include <string>

#include "export/arc.h"
#include "export/period_date.h"
#include "export/header.h"
#include "export/trace.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/text.h"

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
  const std::string_view reference = platform::cstr(vordal::MCN().DCTCMP);
  platform::format_to(r.DCTCMP, platform::to_number(reference), platform::Picture::N_8);
  // A reference too wide is eight "#", as the picture gives it, and the run
  // goes on; the line is named so that someone looks at it.
  if (std::memchr(r.DCTCMP, '#', sizeof r.DCTCMP)) {
    std::string text = "Aviso: el encabezado del documento ";
    text += platform::clip(platform::cstr(vordal::MCN().DOCUMENTO));
    text += " lleva la referencia ######## (DCTCMP ";
    text += platform::clip(reference);
    text += " no cabe en 8 posiciones)";
    platform::message(text, "", platform::Icon::Exclamation);
  }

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
