// The control-break loop: groups netted into detail lines, documents opened
// by headers, parts past 900 lines split and balanced; and the end of the run.
#include <cmath>
#include <cstring>

#include "export/arc.h"
#include "export/detail.h"
#include "export/end_message.h"
#include "export/header.h"
#include "export/loop.h"
#include "export/selection.h"
#include "export/trace.h"
#include "platform/message.h"

namespace plema {
namespace {

constexpr double kSplitAfter = 900;   // group lines a document part may exceed once

// A balancing amount below half a cent is a residue of the arithmetic: the
// part balances and gets no balancing lines.
bool NotZero(double v) { return std::fabs(v) >= 0.005; }

// Closes the document part that has just got its 901st line and opens its
// continuation, each side balanced on the clearing account.
bool Split(RunState& s) {
  Totals& t = *s.TOT;
  s.w_Valor = t.CREDITO - t.DEBITO;
  t.DIFERENCIA = s.w_Valor;
  SetLineCounter(s, kBalancingLine);
  if (NotZero(s.w_Valor) && !(CreaDetalle(s) && CreaEncabezado(s))) return false;
  s.w_Valor = t.DEBITO - t.CREDITO;
  if (NotZero(s.w_Valor) && !CreaDetalle(s)) return false;
  if (t.DIFERENCIA > 0.0) {
    t.CREDITO = t.DIFERENCIA;
    t.DEBITO = 0.0;
  } else {
    t.DEBITO = -t.DIFERENCIA;
    t.CREDITO = 0.0;
  }
  return true;
}

// A trace line that shows both key groups.
TraceLine Keys(const RunState& s) {
  TraceLine line;
  line << "Rompmto1 " << platform::clip(s.RP1.view()) << " Rompmto0 " << platform::clip(s.RP0.view());
  return line;
}

// One pass: nets the live row, opens its document when it starts one, reads
// ahead and, at a break, writes the group's line. False when the run must end.
bool Pass(RunState& s) {
  const vordal::MCNRecord& live = vordal::MCN();
  if (s.LOC.VISUALIZAR) Keys(s).write();
  if (platform::equal(platform::cstr(live.TIPO), "DB"))
    s.w_Valor += live.VALOR;
  else
    s.w_Valor -= live.VALOR;
  if (s.LOC.VISUALIZAR)
    (TraceLine() << "loc:documento  " << s.LOC.DOCUMENTO.view() << " MCN:documento "
                 << platform::cstr(live.DOCUMENTO) << " w_Valor " << s.w_Valor)
        .write();

  if (!platform::equal(platform::cstr(live.DOCUMENTO), s.LOC.DOCUMENTO.view())) {
    if (!CreaEncabezado(s)) return false;
    SetLineCounter(s, 0);   // no line of the document yet
    s.TOT->DEBITO = 0.0;
    s.TOT->CREDITO = 0.0;
    s.LOC.DOCUMENTO = platform::cstr(live.DOCUMENTO);
  }

  if (!LeeMCN(s)) return false;
  if (s.LOC.VISUALIZAR) (Keys(s) << " Done# " << s.TOT->Done).write();
  if (s.RP1 == s.RP0 && s.TOT->Done == 0) return true;

  const double line = LineCounter(s) + 1;   // the builders leave the counter as it is
  SetLineCounter(s, line);
  if (s.w_Valor > 0.0)
    s.TOT->DEBITO += s.w_Valor;
  else
    s.TOT->CREDITO -= s.w_Valor;
  if (!CreaDetalle(s)) return false;
  if (line > kSplitAfter && !Split(s)) return false;
  GuardaRompimiento(s);
  if (s.TOT->Done == 0) std::memcpy(s.LOC.MCNANT.get(), &live, sizeof live);
  return true;
}

}  // namespace

void RecorreMovimientos(RunState& s) {
  while (s.TOT->Done == 0)
    if (!Pass(s)) return TerminaProceso(false);
  TerminaProceso(true);
}

void TerminaProceso(bool completed) {
  // After a failure that has been told, a failed close is not told again.
  bool closed = CloseARC(completed);
  vordal::GLO.TREG = 0;
  if (completed && closed) platform::message(kEndMessage, "", platform::Icon::Exclamation);
}

}  // namespace plema
