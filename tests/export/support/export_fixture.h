#pragma once
// A real host for one export run: an SQLite database with the host's tables
// in a temporary folder, the tables opened as the procedure opens them, the
// period read into the CPC buffer, messages captured, a trace file, and the
// run's state filled as the window leaves it on "Aceptar".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/file_lines.h"
#include "support/host_db.h"
#include "platform/message.h"

namespace plema_test {

struct Movement {
  std::string DOCUMENTO = "101";
  std::string COD_CONTABLE = "5105060000";
  std::string CCOSTO = "CC01";
  std::string TIPO = "DB";
  std::string NIT = "800100";
  double VALOR = 0.0;
  std::string NOMBRE = "";
  std::string COSTO = "CC01";
  std::string TERCERO = "";
  std::string N_FACTURA = "";
  std::string PROYECTO = "";
  std::string DCTCMP = "12345";
  std::string COMPROBANTE = "206";
  std::string ANO_N = "2024";
  std::string MES_N = "03";
  std::string PERIODO_N = "01";
};

struct RunOptions {
  std::string year = "2024";
  std::string month = "03";
  std::string voucher = "206";
  std::string type = "L";
  std::string erase = "S";      // GLO.BORRA
  std::string site = "CO01";    // GLO.IDSEDE
  bool trace = true;            // LOC.VISUALIZAR; the trace file is open either way
  std::string out = "";         // GLO.INPUT; the fixture's output file when empty
  std::function<void()> at_first_row = {};   // called at the first redisplay
  // When not negative, the row count the run goes on with after the first
  // redisplay, as if the table had changed since it was counted.
  long count_after_first_row = -1;
  bool sound = true;            // the lines the run adds must verify as sound
};

struct Message {
  std::string text;
  platform::Icon icon;
};

struct RunResult {
  std::vector<Message> messages;
  std::vector<int> progress;    // GLO.TREG at every redisplay
  int rows_read = 0;            // LOC.REGTXT at the end
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Exec(const std::string& sql);
  void Insert(const std::vector<Movement>& rows);
  void AddCostCentre(const std::string& code, const std::string& kind, const std::string& division);
  void AddProject(const std::string& code, const std::string& value);

  RunResult Run(const RunOptions& options = {});

  // The interface file's lines, without CR LF; every line is checked to be
  // 247 characters and CR LF terminated.
  std::vector<std::string> OutputLines() const { return ReadLines(out_, 247); }
  // The trace file's records, trailing blanks removed; every record is
  // checked to be 1500 characters and CR LF terminated.
  std::vector<std::string> TraceLines() const;
  static std::vector<std::string> ReadLines(const std::string& path, std::size_t width);

  // The host database: an SQLite file in the test's folder unless a
  // subclass names another before SetUp().
  std::string db_;
  std::unique_ptr<hostapp::Connection> db_conn_;
  TempDir temp_;
  std::string dir_, out_, trace_;
};

// Expected lines, built column by column.
std::string Pad(std::string_view text, std::size_t width);

struct HeaderCols {
  std::string date = "31.03.2024";
  std::string cls = "LQ";
  std::string company = "CO01";
  std::string reference = "   12345";   // the 8 characters of columns 42-49
  std::string text = "Prestaciones Sociales";
};
std::string HeaderLine(const HeaderCols& c);

struct DetailCols {
  std::string code = "41";
  std::string account = "";
  std::string amount = "";    // the 14 characters, ".00" included
  std::string division = "1";
  std::string ccopep = "", ctgasto = "", ctbenef = "", fchvlr = "", otrogasto = "", grafo = "",
              oper = "", nombre = "";
};
std::string DetailLine(const DetailCols& c);

}  // namespace plema_test
