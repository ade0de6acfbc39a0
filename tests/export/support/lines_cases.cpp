// The header and detail lines of single-group runs, column by column.
#include <algorithm>

#include "database_test.h"
#include "host/vordal.h"

namespace plema_test {

// The suite is instantiated in other source files, one for each database. Without this line
// GoogleTest fails a binary that links these cases but no instantiation.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LinesTest);

namespace {

// One movement gives one header and one detail line. The type is case-sensitive: "n" and "l" give
// class PO, as a blank does. The site is cut to four characters and keeps a leading blank. The
// reference is read as a number and right-aligned in eight places, so "abc" gives 0 and nine
// digits give a column of "#".
TEST_P(LinesTest, HeaderByTypeSiteAndReference) {
  struct Case {
    std::string type, site, dctcmp, document;
    HeaderCols expected;
  } cases[] = {
      {"N", "CO01", "12345", "12345678", {.cls = "NM", .text = "Nomina Periodo 12345678"}},
      {"N", "CO01", "12345", "101", {.cls = "NM", .text = "Nomina Periodo 101     "}},
      {"L", "CO", "12345", "101", {.company = "CO", .text = "Prestaciones Sociales"}},
      {"P", "CO012", "12345", "101", {.cls = "PO", .company = "CO01", .text = "Provisiones"}},
      {" ", " X  ", "12345", "101", {.cls = "PO", .company = " X", .text = "Provisiones"}},
      {"n", "", "-42", "101", {.cls = "PO", .company = "", .reference = "     -42", .text = "Provisiones"}},
      {"l", "CO01", "abc", "101", {.cls = "PO", .reference = "       0", .text = "Provisiones"}},
      {"L", "CO01", "123456789", "101", {.reference = "########"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type '" + c.type + "' site '" + c.site + "' reference '" + c.dctcmp + "'");
    // Rows outlive a case, so the previous movement has to go or it would be exported too. The
    // output file needs no such step, because Run erases it by default.
    Exec("DELETE FROM MCN");
    Insert({{.DOCUMENTO = c.document, .VALOR = 1, .DCTCMP = c.dctcmp}});
    Run({.type = c.type, .site = c.site, .trace = false});
    std::vector<std::string> lines = OutputLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], HeaderLine(c.expected));
  }
}

// Day 05 and month 03 are both valid as either part, so swapped fields or a lost leading zero
// would show. The update works because Run fetches the CPC row afterwards.
TEST_P(LinesTest, HeaderDateIsDayMonthYear) {
  Exec("UPDATE CPC SET FECHA = '2024-03-05'");
  Insert({{.VALOR = 1}});
  Run({.trace = false});
  EXPECT_EQ(OutputLines().at(0), HeaderLine({.date = "05.03.2024"}));
}

// The posting code follows the sign of the REAL itself; the amount column
// shows it with the picture's rounding (an amount too wide for it stops the
// run: RunTest.AnAmountTooWideForTheFileStopsTheRun).
TEST_P(LinesTest, AmountAndPostingCode) {
  // The amount is debits less credits. Zero takes code 51, so 41 needs a sum above zero. -42.5
  // rounds away from zero to -43. In doubles 0.1 + 0.2 - 0.3 leaves about 5.6e-17, which gives
  // code 41 beside an amount of zero.
  struct Case {
    std::vector<double> debits, credits;
    std::string code, amount;
  } cases[] = {
      {{150}, {}, "41", "00000000150.00"},
      {{50}, {50}, "51", "00000000000.00"},
      {{}, {42.5}, "51", "-0000000043.00"},
      {{0.1, 0.2}, {0.3}, "41", "00000000000.00"},     // a positive residue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    Exec("DELETE FROM MCN");
    std::vector<Movement> rows;
    // Both kinds store a positive VALOR and TIPO alone gives the sign. The other fields keep their
    // defaults, so the rows fall into one group and one detail line.
    for (double d : c.debits) rows.push_back({.TIPO = "DB", .VALOR = d});
    for (double v : c.credits) rows.push_back({.TIPO = "CR", .VALOR = v});
    Insert(rows);
    Run({.trace = false});
    std::vector<std::string> lines = OutputLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], DetailLine({.code = c.code, .account = "5105060000", .amount = c.amount,
                                    .division = "D1", .ctgasto = "CC01"}));
  }
}

// The cost objects of a line, by account, cost-centre kind, project and
// third party.
TEST_P(LinesTest, CostObjects) {
  // COSTO finds these rows, while the text written to the line comes from the movement's CCOSTO.
  // The kind counts by its first character in either case, so "gasto" acts as G but " G" does not.
  AddCostCentre("GC", "G", "DV");
  AddCostCentre("GL", "gasto", "DIVISION");
  AddCostCentre("OC", "O", "");
  AddCostCentre("OB", "O", "   ");
  AddCostCentre("XC", "X", "D2");
  AddCostCentre("BC", " G", "D3");
  AddProject("P1", "PV1");
  // The movement's "PROYECTO-2" finds this row by its first eight characters. Nine characters of
  // the cost centre and fifteen of this value then fill the 24 of ccopep.
  AddProject("PROYECTO", "VALOR-DE-PROYECTO-MUY-LARGO");
  // The account decides first: 4 uses ctbenef, while 23 and 132020 leave the cost objects empty.
  // Then kind G uses ctgasto and O uses otrogasto. For other kinds a project code that is not
  // blank wins over a third party, even when the project is not found.
  struct Case {
    const char* name;
    Movement row;
    DetailCols expected;   // code, amount and nombre are filled in below
  } cases[] = {
      {"account 4 ignores the kind", {.COD_CONTABLE = "4105", .CCOSTO = "CENTRO1", .COSTO = "GC"},
       {.account = "4105", .division = "DV", .ctbenef = "CENTRO1"}},
      {"kind G", {.CCOSTO = "CENTRO-DE-COSTO-1", .COSTO = "GC", .TERCERO = "T1"},
       {.division = "DV", .ctgasto = "CENTRO-DE-"}},
      {"kind g, long division", {.CCOSTO = "C1", .COSTO = "GL"}, {.division = "DIVI", .ctgasto = "C1"}},
      {"kind O, blank division", {.CCOSTO = "C1", .COSTO = "OC"}, {.otrogasto = "C1"}},
      {"division of blanks only", {.CCOSTO = "C1", .COSTO = "OB"}, {.otrogasto = "C1"}},
      {"leading blank kind", {.CCOSTO = "C1", .COSTO = "BC"}, {.division = "D3", .ccopep = "C1"}},
      {"project found", {.CCOSTO = "C1", .COSTO = "XC", .TERCERO = "T1", .PROYECTO = "P1"},
       {.division = "D2", .ccopep = "C1PV1"}},
      {"cost centre keeps its own blank", {.CCOSTO = "C1 ", .COSTO = "XC", .PROYECTO = "P1"},
       {.division = "D2", .ccopep = "C1 PV1"}},
      {"long cost centre, long value, long project code",
       {.CCOSTO = "ABCDEFGHIJKL", .COSTO = "XC", .PROYECTO = "PROYECTO-2"},
       {.division = "D2", .ccopep = "ABCDEFGHIVALOR-DE-PROYEC"}},
      {"project not found", {.CCOSTO = "C1", .COSTO = "XC", .TERCERO = "T1", .PROYECTO = "P9"},
       {.division = "D2", .ccopep = "C1"}},
      {"third party", {.CCOSTO = "C1", .COSTO = "XC", .TERCERO = "TERCERO-0001X", .N_FACTURA = "F12345"},
       {.division = "D2", .grafo = "TERCERO-0001", .oper = "F123"}},
      {"project code of blanks only, third party",
       {.CCOSTO = "C1", .COSTO = "XC", .TERCERO = "T1", .N_FACTURA = "F1", .PROYECTO = "   "},
       {.division = "D2", .grafo = "T1", .oper = "F1"}},
      {"neither project nor third party", {.CCOSTO = "C1", .COSTO = "XC"}, {.division = "D2", .ccopep = "C1"}},
      {"cost centre not found", {.CCOSTO = "C1", .COSTO = "NONE"}, {.ccopep = "C1"}},
      {"account 23", {.COD_CONTABLE = "2305", .CCOSTO = "C1", .COSTO = "GC"},
       {.account = "2305", .division = "DV"}},
      {"account 132020", {.COD_CONTABLE = "13202001", .CCOSTO = "C1", .COSTO = "XC", .TERCERO = "T1"},
       {.account = "13202001", .division = "D2"}},
      {"account 1320 is not 132020", {.COD_CONTABLE = "13201", .CCOSTO = "C1", .COSTO = "OC"},
       {.account = "13201", .otrogasto = "C1"}},
      {"account 11 gets the value date", {.COD_CONTABLE = "1105", .CCOSTO = "C1", .COSTO = "GC"},
       {.account = "1105", .division = "DV", .ctgasto = "C1", .fchvlr = "31.03.2024"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM MCN");
    c.row.VALOR = 150;
    c.row.NOMBRE = "Nombre de la linea que es bastante mas larga que cincuenta caracteres";
    Insert({c.row});
    Run({.trace = false});
    DetailCols e = c.expected;
    e.amount = "00000000150.00";
    // An empty account in the table stands for the default account of Movement.
    if (e.account.empty()) e.account = "5105060000";
    // The name is longer than its column, and DetailLine cuts it to 50 characters, so each case
    // also checks the truncation.
    e.nombre = c.row.NOMBRE;
    std::vector<std::string> lines = OutputLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], DetailLine(e));
  }
}

// A CR or LF in a name or in the site must never split a line: every byte
// below 0x20 and 0x7F is written as a blank, in the file and in the trace.
// A character whose byte Windows-1252 leaves undefined is written as "?".
TEST_P(LinesTest, ControlBytesInTextsAreWrittenAsBlanks) {
  // The tab is part of the stored key. The division and the ctgasto expected below appear only if
  // the lookup uses the raw code and blanks are put in on writing.
  AddCostCentre("C\tC", "G", "D\r1");
  // CR and LF become one blank each, so "abc" and "def" end up two blanks apart. The second name
  // is split after \x81 and \x9D because b and c are hex digits and would be read as part of the
  // escape.
  Insert({{.DOCUMENTO = "1\n01", .CCOSTO = "C\tC", .VALOR = 5, .NOMBRE = "abc\r\ndef\x7Fg\x01" "h",
           .COSTO = "C\tC"},
          {.DOCUMENTO = "102", .VALOR = 7, .NOMBRE = "a\xC2\x81" "b\xC2\x9D" "c"}});
  RunResult r = Run({.site = "A\nB", .trace = true});
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back().text, "FIN DEL PROCESO");
  std::vector<std::string> lines = OutputLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], HeaderLine({.company = "A B"}));
  EXPECT_EQ(lines[1], DetailLine({.code = "41", .account = "5105060000", .amount = "00000000005.00",
                                  .division = "D 1", .ctgasto = "C C", .nombre = "abc  def g h"}));
  // The name column starts at offset 197 and is 50 wide. Each two-byte UTF-8 character becomes a
  // single "?", so the letters after it stay in step.
  EXPECT_EQ(lines[3].substr(197), Pad("a?b?c", 50));
  const std::string trace = read_file(trace_);
  ASSERT_EQ(trace.size() % (vordal::kRRUWidth + 2), 0u);
  for (std::size_t at = 0; at < trace.size(); at += vordal::kRRUWidth + 2) {
    std::string_view record(trace.data() + at, vordal::kRRUWidth);
    // The cast matters where char is signed: a byte from 0x80 up would be negative and count as a
    // control byte. The view leaves out the CR LF that ends each record.
    EXPECT_EQ(std::count_if(record.begin(), record.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              0)
        << record;
  }
  // Shows that the name did reach the trace, so the zero counts above are not due to its absence.
  EXPECT_NE(trace.find("abc  def g h"), std::string::npos);
}

}  // namespace
}  // namespace plema_test
