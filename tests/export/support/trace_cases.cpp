// The trace of a run, line by line, and the progress value.
#include "host/vordal.h"
#include "database_test.h"

namespace plema_test {

// Runs small exports and compares what they leave in the trace file, record by record and in
// order, then the progress values seen while rows are read. A traced run shows the statement
// first, then the reads and key comparisons, with header and detail records where each line is
// composed. The progress cases run with tracing off and rely on what Run collects and on the
// shared GLO.TREG.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TraceTest);

namespace {

using Lines = std::vector<std::string>;

TEST_P(TraceTest, SmallRunTracesEveryStep) {
  Insert({{.VALOR = 150.25, .NOMBRE = "n1", .COSTO = "NONE", .TERCERO = "T1", .N_FACTURA = "F1"}});
  Run();
  // The group key shows CC01 although the row's COSTO is NONE, so a COSTO that cannot be found
  // does not alter the key.
  const std::string keys = "20240301206   5105060000      800100      CC01                101";
  const std::string header = HeaderLine({});
  // The file amount is rounded to whole units, 150.25 giving 150.00, while the w_Valor parts of
  // the trace keep the cents.
  const std::string detail = DetailLine({.account = "5105060000", .amount = "00000000150.00",
                                         .grafo = "T1", .oper = "F1", .nombre = "n1"});
  // For a string of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // result is empty.
  auto clipped = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  Lines trace = TraceLines();
  ASSERT_EQ(trace.size(), 14u);
  EXPECT_EQ(trace[8].substr(0, 9), " ERROR() ");
  EXPECT_GT(trace[8].size(), 9u) << "the data library says that the rows have ended";
  // The wording after the prefix comes from the data library, so it is replaced by the bare prefix
  // before the whole trace is compared.
  trace[8] = " ERROR() ";
  EXPECT_EQ(trace, (Lines{
      " FILTRADO MCN  SELECT * FROM MCN  WHERE  MCN.ANO_N = '2024' AND  MCN.MES_N = '03' AND "
      " MCN.COMPROBANTE = '206' ORDER BY MCN.COMPROBANTE,MCN.DOCUMENTO,MCN.COD_CONTABLE,"
      "MCN.CCOSTO,MCN.TIPO,MCN.NIT",
      " LEYENDO MCN, Rompmto0 " + keys,
      " ANTES DEL UNTIL, Done# 0",
      "Rompmto1 " + keys + " Rompmto0 " + keys,
      "loc:documento           MCN:documento 101 w_Valor 150.25",
      " CREA ENCABEZADO, rtx:tp_reg H rtx:FchDct 31.03.2024 Rtx:TextoCab Prestaciones Sociales    "
      " Rtx:ClaDct LQ Rtx:Sociedad CO01 Rtx:FteCont 31.03.2024 Rtx:Moneda COP   Rtx:DctCmp    12345"
      "         Loc:TipTrf L",
      clipped(" RegTxt ENCABEZADO " + header),
      clipped(" grab_arc arc:Record " + header),
      " ERROR() ",
      "Rompmto1 " + keys + " Rompmto0 " + keys + " Done# 1",
      " ERROR BUSCANDO CCO:COSTO NONE CdgCnt 5105060000 TIPO OPR 41 VALOR 00000000150.00 TERCERO T1"
      " N_FACTURA F1 CODIGO CONTABLE 5105060000",
      " CREA DETALLE, w_Valor 150.25 Rtx:TipRgt D Rtx:TipOpr 41 RTX:CDGCNT 5105060000 Rtx:FchVlr "
      "           RGT:IDTERCERO T1 RTX:DIVISION 1",
      clipped(" RegTxt DETALLE " + detail),
      clipped(" grab_arc arc:Record " + detail),
  }));
}

// The only row is of voucher 207, so the first read already ends the rows: Done# is 1 before the
// loop and no key, header or detail is traced.
TEST_P(TraceTest, SelectionWithoutRowsTracesThreeLines) {
  Insert({{.COMPROBANTE = "207"}});
  Run();
  Lines trace = TraceLines();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].substr(0, 14), " FILTRADO MCN ");
  EXPECT_EQ(trace[1].substr(0, 9), " ERROR() ");
  EXPECT_EQ(trace[2], " ANTES DEL UNTIL, Done# 1");
}

// The share of the table's rows read, cut toward zero, back to 0 at the end;
// never above 100 when more rows come than were counted, and left as it was
// when the count is 0.
TEST_P(TraceTest, ProgressIsTheShareOfTheTableRead) {
  // With 4 other rows the table holds 8, so the first row gives 12.5, cut to 12. A count changed
  // to 2 makes the third row 150, held at 100.
  struct Case {
    int other_rows;
    long count_after_first_row;
    std::vector<int> progress;
  } cases[] = {
      {0, -1, {25, 50, 75, 100}},
      {4, -1, {12, 25, 37, 50}},
      {0, 2, {25, 100, 100, 100}},
      {0, 0, {25, 25, 25, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.other_rows << " other rows, count " << c.count_after_first_row);
    Exec("DELETE FROM MCN");
    std::vector<Movement> rows;
    for (int i = 0; i < 4; ++i) rows.push_back({.NIT = std::to_string(i), .VALOR = 1});
    // Voucher 999 is outside the selection: these rows enlarge the count but are not read, so
    // rows_read stays 4.
    for (int i = 0; i < c.other_rows; ++i) rows.push_back({.COMPROBANTE = "999"});
    Insert(rows);
    RunResult r = Run({.trace = false, .count_after_first_row = c.count_after_first_row});
    EXPECT_EQ(r.progress, c.progress);
    EXPECT_EQ(r.rows_read, 4);
    EXPECT_EQ(vordal::GLO.TREG.load(), 0);
  }
}

}  // namespace
}  // namespace plema_test
