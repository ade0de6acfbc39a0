#pragma once
// RTX: the 247-character line of the interface file.
//
// Columns 1-82 are the header layout (ENCABEZADO), 83-247 the detail layout
// (DETALLE). A line carries one layout only; the other stays blank. Every
// field is a fixed-width, blank-padded text.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace plema {

constexpr std::size_t kLineWidth = 247;
constexpr std::size_t kHeaderWidth = 82;     // ENCABEZADO
constexpr std::size_t kDetailWidth = 165;    // DETALLE

// The posting code of a detail line (TIPOPR), and the account a split's
// balancing lines go to (CDGCNT).
constexpr std::string_view kDebitPosting = "41";
constexpr std::string_view kCreditPosting = "51";
constexpr std::string_view kClearingAccount = "1320200000";

struct RTXRecord {
  // ENCABEZADO
  char TP_REG[1];        // "H"
  char FCHDCT[10];       // document date dd.mm.yyyy
  char CLADCT[2];        // "NM", "LQ", "PO"
  char SOCIEDAD[4];      // company code
  char FTECONT[10];      // same as FCHDCT
  char MONEDA[5];        // "COP"
  char FILLER1[9];
  char DCTCMP[16];       // reference, picture N_8, then blanks
  char TEXTOCAB[25];     // header text
  // DETALLE
  char TIPRGT[1];        // "D"
  char TIPOPR[2];        // kDebitPosting or kCreditPosting
  char CDGCNT[10];       // account, or kClearingAccount
  char VLRTRS[14];       // amount: eleven positions and ".00"
  char DIVISION[4];
  char IVA[2];
  char CCOPEP[24];       // cost centre, or cost centre and project value
  char CTGASTO[10];      // cost centre of kind "G"
  char CTBENEF[10];      // cost centre, accounts beginning with "4"
  char FCHVLR[10];       // value date, accounts beginning with "11"
  char OTROGASTO[12];    // cost centre of kind "O"
  char GRAFO[12];        // third party
  char OPER[4];          // invoice number
  char NOMBRE[50];       // line text

  void clear() { std::memset(this, ' ', sizeof *this); }
  const char* data() const { return TP_REG; }
  std::string_view view() const { return {TP_REG, kLineWidth}; }
};
static_assert(sizeof(RTXRecord) == kLineWidth);
static_assert(offsetof(RTXRecord, TIPRGT) == kHeaderWidth);
static_assert(offsetof(RTXRecord, NOMBRE) == 197);

}  // namespace plema
