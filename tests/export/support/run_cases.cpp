// Whole export runs over a real database: the lines of the file, in order.
#include <cmath>
#include <filesystem>

#include "database_test.h"

namespace plema_test {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunTest);

namespace {

using Lines = std::vector<std::string>;

constexpr const char* K1 = "5105060000";
constexpr const char* K2 = "5105150000";
constexpr const char* A = "800100";
constexpr const char* B = "900200";

DetailCols Group(std::string code, std::string account, std::string amount, std::string nombre) {
  return {.code = code, .account = account, .amount = amount, .division = "D1", .ctgasto = "CC01",
          .nombre = nombre};
}

// Six rows, seven lines: netting by run of equal keys, a header per
// document, the last group written when the rows run out.
TEST_P(RunTest, WorkedExampleWritesSevenLinesInOrder) {
  Insert({
      {.DOCUMENTO = "101", .COD_CONTABLE = K1, .TIPO = "CR", .NIT = A, .VALOR = 80, .NOMBRE = "r1", .DCTCMP = "555"},
      {.DOCUMENTO = "101", .COD_CONTABLE = K1, .TIPO = "CR", .NIT = B, .VALOR = 20, .NOMBRE = "r2"},
      {.DOCUMENTO = "101", .COD_CONTABLE = K1, .TIPO = "DB", .NIT = A, .VALOR = 30, .NOMBRE = "r3"},
      {.DOCUMENTO = "101", .COD_CONTABLE = K2, .TIPO = "DB", .NIT = A, .VALOR = 40, .NOMBRE = "r4"},
      {.DOCUMENTO = "101", .COD_CONTABLE = K2, .TIPO = "DB", .NIT = A, .VALOR = 30, .NOMBRE = "r4"},
      {.DOCUMENTO = "102", .COD_CONTABLE = K1, .TIPO = "CR", .NIT = A, .VALOR = 10, .NOMBRE = "r6", .DCTCMP = "77"},
  });
  RunResult r = Run();
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
  EXPECT_EQ(r.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_EQ(OutputLines(), (Lines{
      HeaderLine({.reference = "     555"}),
      DetailLine(Group("51", K1, "-0000000080.00", "r1")),
      DetailLine(Group("51", K1, "-0000000020.00", "r2")),
      DetailLine(Group("41", K1, "00000000030.00", "r3")),
      DetailLine(Group("41", K2, "00000000070.00", "r4")),
      HeaderLine({.reference = "      77"}),
      DetailLine(Group("51", K1, "-0000000010.00", "r6")),
  }));
}

// Tracing composes lines only; the interface file is the same byte for byte,
// and with the flag off no trace record is written at all.
TEST_P(RunTest, TracingOffWritesNoTraceAndTheSameFile) {
  Insert({
      {.DOCUMENTO = "101", .TIPO = "CR", .VALOR = 80},
      {.DOCUMENTO = "101", .NIT = B, .VALOR = 20.5},
      {.DOCUMENTO = "102", .VALOR = 1, .COSTO = "NOPE"},
  });
  Run({.trace = true});
  std::string traced = read_file(out_);
  EXPECT_FALSE(TraceLines().empty());
  std::filesystem::remove(trace_);
  Run({.trace = false});
  EXPECT_EQ(read_file(out_), traced);
  EXPECT_EQ(read_file(trace_), "");
}

// A blank first document number equals the blank document of start-up: its
// lines stand before the first header of the file.
TEST_P(RunTest, BlankFirstDocumentGetsNoHeader) {
  Insert({
      {.DOCUMENTO = "", .VALOR = 5, .NOMBRE = "blank"},
      {.DOCUMENTO = "101", .VALOR = 7, .NOMBRE = "doc"},
  });
  Run();
  EXPECT_EQ(OutputLines(), (Lines{
      DetailLine(Group("41", "5105060000", "00000000005.00", "blank")),
      HeaderLine({}),
      DetailLine(Group("41", "5105060000", "00000000007.00", "doc")),
  }));
}

// A document number longer than 8 never equals its 8-character copy: every
// row opens a document, though the rows still net into one group.
TEST_P(RunTest, LongDocumentNumberOpensADocumentInEveryPass) {
  Insert({
      {.DOCUMENTO = "123456789", .VALOR = 5},
      {.DOCUMENTO = "123456789", .VALOR = 7},
  });
  Run();
  EXPECT_EQ(OutputLines(), (Lines{
      HeaderLine({}),
      HeaderLine({}),
      DetailLine(Group("41", "5105060000", "00000000012.00", "")),
  }));
}

// A group whose amounts cancel out still gives its line; a blank type
// counts as a credit (and sorts before the others).
TEST_P(RunTest, GroupThatNetsToZeroIsWritten) {
  Insert({{.VALOR = 50}, {.TIPO = "CR", .VALOR = 50}, {.TIPO = "", .NIT = B, .VALOR = 2}});
  Run();
  EXPECT_EQ(OutputLines(), (Lines{
      HeaderLine({}),
      DetailLine(Group("51", "5105060000", "-0000000002.00", "")),
      DetailLine(Group("51", "5105060000", "00000000000.00", "")),
  }));
}

// Rows whose keys differ only beyond the widths of the key fields fall into
// one group; a change of period number alone ends a group.
TEST_P(RunTest, KeysAreCutToTheirFields) {
  Insert({
      {.COD_CONTABLE = "51050600001234567", .NIT = "1234567890123", .VALOR = 1},
      {.COD_CONTABLE = "51050600001234568", .NIT = "1234567890124", .VALOR = 2},
      {.COD_CONTABLE = "51050600001234568", .NIT = "1234567890125", .VALOR = 4, .PERIODO_N = "02"},
  });
  Run();
  EXPECT_EQ(OutputLines(), (Lines{
      HeaderLine({}),
      DetailLine(Group("41", "5105060000", "00000000003.00", "")),
      DetailLine(Group("41", "5105060000", "00000000004.00", "")),
  }));
}

TEST_P(RunTest, EmptyTableTouchesNothing) {
  write_file(out_, "old contents\r\n");
  RunResult r = Run({.erase = "S"});
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "No Hay Registros de Contabilizacion");
  EXPECT_EQ(r.messages[0].icon, platform::Icon::Stop);
  EXPECT_EQ(read_file(out_), "old contents\r\n");
  EXPECT_TRUE(read_file(trace_).empty());

  std::filesystem::remove(out_);
  Run({.erase = "N"});
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// Rows of other periods and vouchers only: the file is prepared and the run
// ends as usual, without lines.
TEST_P(RunTest, SelectionWithoutRows) {
  Insert({{.COMPROBANTE = "207"}, {.MES_N = "04"}});
  const std::string old = HeaderLine({}) + "\r\n";
  struct Case {
    std::string erase;
    std::string after;
  } cases[] = {{"S", ""}, {"N", old}, {"s", old}, {"", old}};
  for (const Case& c : cases) {
    SCOPED_TRACE("GLO.BORRA '" + c.erase + "'");
    write_file(out_, old);
    RunResult r = Run({.erase = c.erase});
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
    EXPECT_EQ(read_file(out_), c.after);
  }
}

// "No" to erasing keeps the old lines and adds the run's after them.
TEST_P(RunTest, AppendKeepsOldLines) {
  Insert({{.VALOR = 5}});
  const std::string old = DetailLine(Group("41", "x", "y", "old")) + "\r\n";
  write_file(out_, old);
  Run({.erase = "N"});
  EXPECT_EQ(read_file(out_), old + HeaderLine({}) + "\r\n" +
                                DetailLine(Group("41", "5105060000", "00000000005.00", "")) + "\r\n");
}

// An amount that is no number, or a movement table without a column of the
// row, stops the run with a message that says where, instead of writing the
// amount as 0 or the text as blank.
TEST_P(RunTest, MovementThatCannotBeReadStopsTheRunSayingWhy) {
  const bool pg = db_conn_->kind() == "postgresql";
  struct Case {
    std::string change;
    std::vector<std::string> named;
  } cases[] = {
      {"UPDATE MCN SET VALOR = '1,234.56' WHERE DOCUMENTO = '10001'", {"'10001'", "'511105'", "1,234.56"}},
      {"UPDATE MCN SET VALOR = '12abc' WHERE DOCUMENTO = '10001'", {"'10001'", "'511105'", "12abc"}},
      {"ALTER TABLE MCN DROP COLUMN VALOR", {"VALOR"}},
      {"ALTER TABLE MCN DROP COLUMN NOMBRE", {"NOMBRE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Exec("DROP TABLE MCN");
    Exec(std::string("CREATE TABLE MCN (COMPROBANTE TEXT, DOCUMENTO TEXT, COD_CONTABLE TEXT, NOMBRE TEXT, "
                     "DCTCMP TEXT, TERCERO TEXT, NIT TEXT, N_FACTURA TEXT, COSTO TEXT, VALOR ") +
         (pg ? "TEXT" : "REAL") +
         ", TIPO TEXT, ANO_N TEXT, MES_N TEXT, PERIODO_N TEXT, CCOSTO TEXT, PROYECTO TEXT)");
    Insert({{.DOCUMENTO = "101", .VALOR = 5}, {.DOCUMENTO = "10001", .COD_CONTABLE = "511105", .VALOR = 1}});
    Exec(c.change);
    RunResult r = Run({.sound = false});
    ASSERT_FALSE(r.messages.empty());
    const Message& last = r.messages.back();
    EXPECT_EQ(last.icon, platform::Icon::Stop);
    // Named, and only once: the reason is not repeated.
    for (const std::string& name : c.named) {
      EXPECT_NE(last.text.find(name), std::string::npos) << last.text;
      EXPECT_EQ(last.text.find(name), last.text.rfind(name)) << last.text;
    }
    for (const Message& m : r.messages) EXPECT_NE(m.text, "FIN DEL PROCESO");
  }
}

// The file's value takes eleven positions: from -9999999999 to 99999999999
// after rounding half away from zero. A group beyond them stops the run
// where its line would be built: the document, the account and the amount
// named, nothing of the line traced or written, no "FIN DEL PROCESO", the
// file's old content kept. The reference (eight positions) too wide is
// eight "#" and a warning naming the document; the run goes on.
TEST_P(RunTest, AnAmountTooWideForTheFileStopsTheRun) {
  struct Case {
    double value;            // one group of document 101 on account 5105060000
    const char* written;     // the amount column, or nullptr: the run stops
    const char* named;       // in the stop message
  } cases[] = {
      {99999999999.0, "99999999999.00", nullptr},
      {99999999999.49, "99999999999.00", nullptr},
      {99999999999.5, nullptr, "99999999999.50"},
      {100000000000.0, nullptr, "100000000000.00"},
      {-9999999999.0, "-9999999999.00", nullptr},
      {-9999999999.5, nullptr, "-9999999999.50"},
      {-10000000000.0, nullptr, "-10000000000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Exec("DELETE FROM MCN");
    Insert({{.TIPO = c.value > 0 ? "DB" : "CR", .VALOR = std::fabs(c.value)}});
    write_file(out_, "old\r\n");
    const std::size_t traced_before = TraceLines().size();
    RunResult r = Run({.sound = false});
    ASSERT_FALSE(r.messages.empty());
    const Message& last = r.messages.back();
    if (c.written) {
      EXPECT_EQ(last.text, "FIN DEL PROCESO");
      const auto lines = OutputLines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[1].find(c.written), std::string::npos) << lines[1];
      continue;
    }
    EXPECT_EQ(last.icon, platform::Icon::Stop);
    for (const char* named : {"101", K1, c.named})
      EXPECT_NE(last.text.find(named), std::string::npos) << named << " in " << last.text;
    for (const Message& m : r.messages) EXPECT_NE(m.text, "FIN DEL PROCESO");
    EXPECT_EQ(read_file(out_), "old\r\n");
    const auto traced = TraceLines();
    ASSERT_GT(traced.size(), traced_before) << "the run traced its start";
    for (std::size_t i = traced_before; i < traced.size(); ++i) {
      const std::string& t = traced[i];
      EXPECT_EQ(t.find("CREA DETALLE"), std::string::npos) << t;
      EXPECT_EQ(t.find("RegTxt DETALLE"), std::string::npos) << t;
      EXPECT_EQ(t.find("ERROR BUSCANDO CCO"), std::string::npos) << t;
    }
  }

  Exec("DELETE FROM MCN");
  Insert({{.VALOR = 5, .DCTCMP = "123456789"}});
  RunResult wide = Run();
  ASSERT_EQ(wide.messages.size(), 2u);
  EXPECT_EQ(wide.messages[0].icon, platform::Icon::Exclamation);
  for (const char* named : {"101", "123456789", "########"})
    EXPECT_NE(wide.messages[0].text.find(named), std::string::npos) << wide.messages[0].text;
  EXPECT_EQ(wide.messages[1].text, "FIN DEL PROCESO");
  EXPECT_EQ(OutputLines().at(0), HeaderLine({.reference = "########"}));
}

}  // namespace
}  // namespace plema_test
