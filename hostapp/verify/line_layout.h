#pragma once
// The interface file's line as the checker reads it: 247 columns, the
// header's fields (ENCABEZADO) in columns 1-82 and the detail's (DETALLE)
// in 83-247, each field a run of columns numbered from 1, both ends
// included. This table is the checker's own, apart from the writer's record
// (export/rtx.h) on purpose: a fault in what the writer takes for the
// format cannot hide in a value both share. A test holds the two against
// each other. Constant data, safe from any thread.
#include <cstddef>
#include <string_view>

namespace hostapp::line_layout {

// A run of columns of the line: a field, or a part of one.
struct Field {
  std::string_view name;   // the record's name of the field
  int from, to;            // columns, from 1, both included

  constexpr int width() const { return to - from + 1; }
  // Its bytes in a line of the full width.
  constexpr std::string_view of(std::string_view line) const {
    return line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(width()));
  }
  // Its first `n` columns, and the columns after them.
  constexpr Field first(int n) const { return {name, from, from + n - 1}; }
  constexpr Field after(int n) const { return {name, from + n, to}; }
};

constexpr int kLineWidth = 247;

// ENCABEZADO
constexpr Field TP_REG{"TP_REG", 1, 1};          // "H"
constexpr Field FCHDCT{"FCHDCT", 2, 11};         // document date dd.mm.yyyy
constexpr Field CLADCT{"CLADCT", 12, 13};        // document class
constexpr Field SOCIEDAD{"SOCIEDAD", 14, 17};    // company
constexpr Field FTECONT{"FTECONT", 18, 27};      // the document date again
constexpr Field MONEDA{"MONEDA", 28, 32};        // currency
constexpr Field FILLER1{"FILLER1", 33, 41};
constexpr Field DCTCMP{"DCTCMP", 42, 57};        // reference: 8 right-aligned digits, then blanks
constexpr Field TEXTOCAB{"TEXTOCAB", 58, 82};    // header text
// DETALLE
constexpr Field TIPRGT{"TIPRGT", 83, 83};        // "D"
constexpr Field TIPOPR{"TIPOPR", 84, 85};        // posting code
constexpr Field CDGCNT{"CDGCNT", 86, 95};        // account
constexpr Field VLRTRS{"VLRTRS", 96, 109};       // amount: 11 positions of pesos, then ".00"
constexpr Field DIVISION{"DIVISION", 110, 113};
constexpr Field IVA{"IVA", 114, 115};            // tax
constexpr Field CCOPEP{"CCOPEP", 116, 139};      // cost centre (and project)
constexpr Field CTGASTO{"CTGASTO", 140, 149};    // expense centre
constexpr Field CTBENEF{"CTBENEF", 150, 159};    // benefit centre
constexpr Field FCHVLR{"FCHVLR", 160, 169};      // value date
constexpr Field OTROGASTO{"OTROGASTO", 170, 181};
constexpr Field GRAFO{"GRAFO", 182, 193};        // third party
constexpr Field OPER{"OPER", 194, 197};          // invoice number
constexpr Field NOMBRE{"NOMBRE", 198, 247};      // line text

// The line, field by field, in column order.
constexpr Field kFields[] = {
    TP_REG, FCHDCT, CLADCT, SOCIEDAD, FTECONT, MONEDA,  FILLER1, DCTCMP, TEXTOCAB,                  // ENCABEZADO
    TIPRGT, TIPOPR, CDGCNT, VLRTRS, DIVISION, IVA, CCOPEP, CTGASTO, CTBENEF, FCHVLR, OTROGASTO,  // DETALLE
    GRAFO, OPER, NOMBRE};

// The two areas: a header line's detail area is blank, and a detail line's
// header area.
constexpr Field kHeaderArea{"ENCABEZADO", TP_REG.from, TEXTOCAB.to};
constexpr Field kDetailArea{"DETALLE", TIPRGT.from, NOMBRE.to};

// The parts of the fields read apart: the reference's number and the blanks
// after it, the amount's pesos and its cents.
constexpr Field kReference = DCTCMP.first(8);
constexpr Field kAfterReference = DCTCMP.after(8);
constexpr Field kPesos = VLRTRS.first(11);
constexpr Field kCents = VLRTRS.after(11);

}  // namespace hostapp::line_layout
