#pragma once
// What a host knows of the module: the name of its procedure, the message
// that ends a run that went through, and the numbers of the parameter
// window's controls, by which the window's event handling, its stored
// description and a host that plays actions into the window tell the
// controls apart.
#include "export/defaults.h"      // kDefaultVoucher, kDefaultTransferType
#include "export/end_message.h"   // kEndMessage

namespace plema {

// The procedure as the host names it: PLEMA in the symbol version F.
constexpr const char* kProcedureName = "PLEMA@F";

// The controls of the parameter window.
namespace controls {
constexpr int kPrompt = 1;          // "Periodo Contable :"
constexpr int kYear = 2;            // GLO.ANO_CONT
constexpr int kLookup = 3;          // "...": the period browser
constexpr int kTransferType = 4;    // the option group of LOC.TIPTRF
constexpr int kNomina = 5;
constexpr int kLiquidacion = 6;
constexpr int kProvision = 7;
constexpr int kMonth = 8;           // GLO.MES_CONT
constexpr int kSheet = 9;
constexpr int kTab = 10;
constexpr int kVoucherLabel = 11;
constexpr int kVoucher = 12;        // LOC.COMPROBANTE
constexpr int kFilePrompt = 13;
constexpr int kFile = 14;           // GLO.INPUT
constexpr int kErase = 15;          // the option group of GLO.BORRA
constexpr int kEraseYes = 16;
constexpr int kEraseNo = 17;
constexpr int kAceptar = 18;
constexpr int kCancelar = 19;
constexpr int kProgress = 20;       // GLO.TREG
}  // namespace controls

}  // namespace plema
