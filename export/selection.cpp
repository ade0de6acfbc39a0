// The first half of the export run: the row count, the file, the statement,
// the priming read; and the read-ahead of one row with its break keys.
#include <algorithm>
#include <cstdint>
#include <string>

#include "export/arc.h"
#include "export/loop.h"
#include "export/selection.h"
#include "export/trace.h"
#include "host/binlo.h"
#include "platform/message.h"

namespace plema {
namespace {

using platform::cstr;

void FillKeys(BreakKeys& k, const vordal::MCNRecord& row) {
  k.ANO_N.set_cstr(row.ANO_N);
  k.MES_N.set_cstr(row.MES_N);
  k.PERIODO_N.set_cstr(row.PERIODO_N);
  k.COMPROBANTE.set_cstr(row.COMPROBANTE);
  k.COD_CONTABLE.set_cstr(row.COD_CONTABLE);
  k.NIT.set_cstr(row.NIT);
  k.CCOSTO.set_cstr(row.CCOSTO);
  k.DOCUMENTO.set_cstr(row.DOCUMENTO);
}

void StopMCN() { StopTable("MCN"); }

// The SELECT of the voucher's movements of the period, in the order of the
// break, cut to the buffer.
void BuildSelection(RunState& s) {
  std::string sql = " SELECT * FROM MCN  WHERE  MCN.ANO_N = ";
  sql += binlo::FNSQLFMT(s.PERIODO.ANO_CONT.view());
  sql += " AND ";
  sql += " MCN.MES_N = ";
  sql += binlo::FNSQLFMT(s.PERIODO.MES_CONT.view());
  sql += " AND ";
  sql += " MCN.COMPROBANTE = ";
  sql += binlo::FNSQLFMT(s.LOC.COMPROBANTE.view());
  sql += " ORDER BY MCN.COMPROBANTE,MCN.DOCUMENTO,MCN.COD_CONTABLE,MCN.CCOSTO,MCN.TIPO,MCN.NIT";
  platform::assign_cstr(s.LOC.SQL.get(), kSQLSize, sql);
}

}  // namespace

void ProcesaArchivo(RunState& s) {
  if (vordal::RecordsMCN() == 0) {
    if (*vordal::Error()) {
      // Counting failed: not the same as an empty table.
      StopMCN();
    } else {
      platform::message("No Hay Registros de Contabilizacion", "", platform::Icon::Stop);
    }
    return;
  }
  if (!PrepareARC()) return;

  vordal::GLO.TREG = 0;
  s.TOT->DEBITO = 0.0;
  s.TOT->CREDITO = 0.0;
  s.TOT->DIFERENCIA = 0.0;
  s.LOC.TTLREC = vordal::RecordsMCN();
  s.TOT->Done = 0;

  BuildSelection(s);
  std::string_view sql = platform::clip(cstr(s.LOC.SQL.get(), kSQLSize));
  if (s.LOC.VISUALIZAR) (TraceLine() << " FILTRADO MCN " << sql).write();
  vordal::SQL_MCN(sql);
  if (*vordal::Error()) {
    StopMCN();
    return TerminaProceso(false);
  }

  if (!LeeMCN(s)) return TerminaProceso(false);
  std::memcpy(s.LOC.MCNANT.get(), &vordal::MCN(), sizeof(vordal::MCNRecord));
  s.LOC.DOCUMENTO.clear();
  GuardaRompimiento(s);
  if (s.LOC.VISUALIZAR) (TraceLine() << " ANTES DEL UNTIL, Done# " << s.TOT->Done).write();

  RecorreMovimientos(s);
}

bool LeeMCN(RunState& s) {
  std::uint8_t status = vordal::Access_MCN().Next();
  if (status != 0) {
    if (s.LOC.VISUALIZAR) (TraceLine() << " ERROR() " << std::string_view(vordal::Error())).write();
    s.TOT->Done = 1;
    if (status == vordal::kEndOfRows) return true;
    StopMCN();
    return false;
  }
  ++s.LOC.REGTXT;
  // The share of the table's rows read so far; rows added or removed since
  // the count must not push it outside 0..100.
  if (s.LOC.TTLREC > 0) {
    std::int64_t percent = static_cast<std::int64_t>(s.LOC.REGTXT) * 100 / s.LOC.TTLREC;
    vordal::GLO.TREG.store(static_cast<std::int32_t>(std::clamp<std::int64_t>(percent, 0, 100)),
                           std::memory_order_relaxed);
  }
  if (s.redisplay) s.redisplay();
  FillKeys(s.RP0, vordal::MCN());
  if (s.LOC.VISUALIZAR) (TraceLine() << " LEYENDO MCN, Rompmto0 " << platform::clip(s.RP0.view())).write();
  return true;
}

void StopTable(const char* table) {
  std::string text = vordal::Error();
  text += " ";
  text += table;
  text += " ";
  text += vordal::FileError();
  platform::stop(text);
}

bool KeyedReadFailed(std::uint8_t status, const char* table) {
  if (status == 0 || status == vordal::kEndOfRows) return false;
  StopTable(table);
  return true;
}

void GuardaRompimiento(RunState& s) {
  FillKeys(s.RP1, vordal::MCN());
  s.w_Valor = 0.0;
}

}  // namespace plema
