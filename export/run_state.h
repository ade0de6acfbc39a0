#pragma once
// The working state that the export routines share: the parameters of the
// run, the break keys, the totals, the counters, the saved row and the line
// record. It is part of the procedure's working state and lives for one call
// of the procedure; the routines work on it directly.
#include <cstdint>
#include <functional>
#include <memory>

#include "export/defaults.h"
#include "export/rtx.h"
#include "host/vordal.h"
#include "platform/text.h"

namespace plema {

using platform::Text;

// The break keys of one row: 70 characters, equal when all 70 are equal.
struct BreakKeys {
  Text<4> ANO_N;
  Text<2> MES_N;
  Text<2> PERIODO_N;
  Text<6> COMPROBANTE;
  Text<16> COD_CONTABLE;
  Text<12> NIT;
  Text<20> CCOSTO;
  Text<8> DOCUMENTO;
  void clear() { std::memset(static_cast<void*>(this), ' ', sizeof *this); }
  std::string_view view() const { return {ANO_N.c, sizeof *this}; }
  bool operator==(const BreakKeys& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(BreakKeys) == 70);

// Per-document totals and the end-of-rows flag.
struct Totals {
  double DEBITO = 0.0;
  double CREDITO = 0.0;
  double DIFERENCIA = 0.0;
  std::int32_t Done = 0;
};

constexpr std::size_t kSQLSize = 10040;   // LOC.SQL, the NUL included

struct RunState {
  struct {                       // the period entered, this call's own (not a host global)
    Text<4> ANO_CONT;            // accounting year entered
    Text<2> MES_CONT;            // accounting month entered
  } PERIODO;
  struct {
    Text<6> COMPROBANTE{kDefaultVoucher};  // voucher code entered
    std::unique_ptr<char[]> SQL;             // kSQLSize bytes, NUL-terminated
    long TTLREC = 0;             // rows of MCN when the run starts
    long REGTXT = 0;             // rows read so far
    Text<1> TIPTRF{kDefaultTransferType};  // transfer type "N", "L" or "P"
    Text<8> DOCUMENTO;           // document being written
    Text<4> NROLIN;              // detail-line counter, picture n04
    std::unique_ptr<vordal::MCNRecord> MCNANT;  // first row of the group
    std::uint8_t VISUALIZAR = 0; // trace flag
  } LOC;
  BreakKeys RP0;                 // keys of the row just read
  BreakKeys RP1;                 // keys of the group being accumulated
  std::unique_ptr<Totals> TOT;
  double w_Valor = 0.0;          // net amount of the group
  RTXRecord RTX;                 // the interface line

  // Redisplays the window (the progress); set by the procedure.
  std::function<void()> redisplay;

  RunState() {
    RP0.clear();
    RP1.clear();
    RTX.clear();
  }
};

}  // namespace plema
