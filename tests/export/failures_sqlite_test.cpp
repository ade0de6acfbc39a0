// What a run does when its file, its statement or its reads fail: a stop
// message that says what failed, and no "FIN DEL PROCESO".
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "hostapp/lib/host_setup.h"
#include "platform/linefile.h"
#include "support/export_fixture.h"

namespace plema_test {
namespace {

using Lines = std::vector<std::string>;

class FailureTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    Insert({{.VALOR = 5}, {.NIT = "2", .VALOR = 6}});
  }
  // The text of the run's one message, which must be a stop message.
  static std::string StopText(const RunResult& r) {
    EXPECT_EQ(r.messages.size(), 1u);
    if (r.messages.size() != 1) return "";
    EXPECT_EQ(r.messages[0].icon, platform::Icon::Stop);
    return r.messages[0].text;
  }
  static void ExpectOneStop(const RunResult& r, const std::string& text) { EXPECT_EQ(StopText(r), text); }
  // A run (without trace lines) whose files may not grow past `bytes`; a
  // write past it fails instead of raising SIGXFSZ.
  RunResult RunUnderFileSizeLimit(rlim_t bytes) {
    rlimit saved;
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunResult r = Run({.trace = false});
    setrlimit(RLIMIT_FSIZE, &saved);
    return r;
  }
  static void ExpectStopSaying(const RunResult& r, const std::string& part) {
    std::string text = StopText(r);
    EXPECT_NE(text.find(part), std::string::npos) << text;
  }
};

// A table that cannot be counted is not an empty table.
TEST_F(FailureTest, CountThatFails) {
  Exec("DROP TABLE MCN");
  ExpectStopSaying(Run(), "no such table: MCN");
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// A file that cannot be made: no movement is read and nothing is written.
TEST_F(FailureTest, FileThatCannotBeCreated) {
  const std::string path = dir_ + "/missing/out.txt";
  for (const char* erase : {"S", "N"}) {
    SCOPED_TRACE(erase);
    RunResult r = Run({.erase = erase, .out = path});
    ExpectOneStop(r, "No se pudo crear el archivo de salida " + path + ": la carpeta " + dir_ + "/missing no existe: créela primero");
    EXPECT_EQ(r.rows_read, 0);
    EXPECT_EQ(TraceLines(), Lines{});
  }
}

// A file another export is writing is left alone, whether or not this run
// was to erase it.
TEST_F(FailureTest, FileInUseByAnotherExport) {
  write_file(out_, "theirs\r\n");
  platform::LineFile other(247);
  other.set_name(out_);
  ASSERT_TRUE(other.open(platform::kReadWriteDenyWrite)) << other.error();
  for (auto [erase, what] : {std::pair{"S", "crear"}, {"N", "abrir"}}) {
    SCOPED_TRACE(erase);
    RunResult r = Run({.erase = erase});
    ExpectOneStop(r, std::string("No se pudo ") + what + " el archivo de salida " + out_ +
                         ": otra exportación está escribiendo el archivo: espere a que termine");
    EXPECT_EQ(r.rows_read, 0);
    EXPECT_EQ(read_file(out_), "theirs\r\n");
  }
}

// "No" to erasing and no file yet: the run makes the file (named without
// the trailing blanks of GLO.INPUT).
TEST_F(FailureTest, AppendToAMissingFileCreatesIt) {
  RunResult r = Run({.erase = "N", .out = out_ + "   "});
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
  EXPECT_EQ(OutputLines().size(), 3u);
}

TEST_F(FailureTest, WriteThatFails) {
  RunResult r = Run({.erase = "N", .out = "/dev/full"});
  ExpectStopSaying(r, " el archivo de salida /dev/full: no queda espacio en el disco: libere espacio y exporte de nuevo");
  EXPECT_TRUE(r.messages.at(0).text.starts_with("No se pudo ")) << r.messages[0].text;
}

// A file that takes two lines and no more: the third fails, and the name
// keeps the content it had before the run (the lines go with the unfinished
// file).
TEST_F(FailureTest, WriteThatFailsLeavesTheOldFile) {
  write_file(out_, "old\r\n");
  RunResult r = RunUnderFileSizeLimit(2 * 249 + 100);
  ExpectStopSaying(r, " el archivo de salida " + out_ + ": el archivo supera el tamaño permitido");
  EXPECT_EQ(read_file(out_), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists(platform::temporary_path(out_)));
}

// A write that fails on a split's balancing line or continuation header, or
// on the header of a new document, ends the run there with one stop
// message. The file takes 263 lines a write, so a limit just past 789 lines
// fails the append of line 1053; the documents before it (one group of +1
// on an account of its own each) put the line under test there.
TEST_F(FailureTest, WriteThatFailsAtASplitOrAHeader) {
  struct Case {
    const char* line_1053;
    std::vector<int> groups;   // of each document
  } cases[] = {
      {"closing balancing line", {149, 905}},        // 150 lines, header, 901 groups
      {"continuation header", {148, 905}},           // 149 lines, header, 901 groups, closing
      {"opening balancing line", {147, 905}},        // 148 lines, header, 901, closing, header
      {"header of the third document", {500, 550, 1}},   // 501 lines, header, 550 groups
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_1053);
    Exec("DELETE FROM MCN");
    std::vector<Movement> rows;
    for (std::size_t d = 0; d < c.groups.size(); ++d)
      for (int i = 0; i < c.groups[d]; ++i) {
        char account[16];
        std::snprintf(account, sizeof account, "51%08d", i);
        rows.push_back({.DOCUMENTO = std::to_string(101 + d), .COD_CONTABLE = account, .VALOR = 1});
      }
    Insert(rows);
    RunResult r = RunUnderFileSizeLimit(789 * 249 + 100);
    ExpectStopSaying(r, " el archivo de salida " + out_ + ": el archivo supera el tamaño permitido");
  }
}

// A statement the database refuses: the stop facility's message, no read,
// and the file closed again.
TEST_F(FailureTest, StatementThatIsRefused) {
  Exec("DROP TABLE MCN; CREATE TABLE MCN (COMPROBANTE TEXT, VALOR REAL); INSERT INTO MCN VALUES ('206', 1)");
  ExpectStopSaying(Run(), " MCN no such column: MCN.ANO_N");
  Lines trace = TraceLines();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].substr(0, 14), " FILTRADO MCN ");
  EXPECT_FALSE(std::filesystem::exists(out_)) << "a failed run made the file";
  platform::LineFile again(247);
  again.set_name(out_);
  EXPECT_TRUE(again.create()) << again.error();
}

// A read that fails, as opposed to the end of the rows. MCN is made a view
// whose amount cannot be computed for the row named "bad", so the database
// fails the read of that row after it has delivered the rows before it.
TEST_F(FailureTest, ReadThatFails) {
  struct Case {
    const char* name;
    std::vector<Movement> rows;
  } cases[] = {
      {"first read", {{.NOMBRE = "bad"}}},
      {"third read",
       {{.NIT = "1", .VALOR = 1}, {.NIT = "2", .VALOR = 2}, {.NIT = "3", .NOMBRE = "bad"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM MCN");
    Insert(c.rows);
    Exec("ALTER TABLE MCN RENAME TO MCN_ROWS;"
         "CREATE VIEW MCN AS SELECT COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO,"
         "  NIT, N_FACTURA, COSTO,"
         "  CASE WHEN NOMBRE = 'bad' THEN abs(-9223372036854775807 - 1) ELSE VALOR END AS VALOR,"
         "  TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO FROM MCN_ROWS");
    write_file(out_, "old\r\n");
    ExpectStopSaying(Run(), "integer overflow");
    EXPECT_EQ(read_file(out_), "old\r\n") << "the groups written before the failure were published";
    Lines trace = TraceLines();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().substr(0, 9), " ERROR() ");
    hostapp::disconnect();
    Exec("DROP VIEW MCN; ALTER TABLE MCN_ROWS RENAME TO MCN");
  }
}

}  // namespace
}  // namespace plema_test
