#include "export_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "export/arc.h"
#include "export/selection.h"
#include "export/run_state.h"
#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/verify/verify.h"
#include "platform/text.h"

namespace plema_test {

using plema::kSQLSize;
using plema::ProcesaArchivo;
using plema::RunState;
using plema::SetupARC;
using plema::Totals;

namespace {

constexpr const char* kPeriodAndCostCentre =
    "INSERT INTO CPC VALUES ('EMP', '2024', '03', '2024-03-31');"
    "INSERT INTO CCO VALUES ('CC01', 'G', 'D1')";

// A REAL as a text parameter that reads back as the same double.
std::string RealText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The pesos of a detail line's amount column, signed: eleven digits, or "-"
// and ten digits. Nothing for a column of "#".
std::optional<long> Pesos(const std::string& line) {
  const std::string digits = line.substr(95, 11);
  if (digits.find('#') != std::string::npos) return std::nullopt;
  return std::strtol(digits.c_str(), nullptr, 10);
}

bool OnClearingAccount(const std::string& line) {
  return line.size() == 247 && line[82] == 'D' && line.substr(85, 10) == "1320200000";
}

// A split stands in the lines as a part that ends on the clearing account,
// followed by a header and a line on the clearing account. The part it
// closes balances (debits on 41 equal credits on 51, in the pesos the lines
// show), and the line that opens the continuation carries the closing
// amount with the other sign and the other posting code.
void ExpectSplitsBalance(const std::vector<std::string>& lines) {
  long debits = 0, credits = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line[0] == 'H') {
      debits = credits = 0;
      continue;
    }
    const std::optional<long> pesos = Pesos(line);
    if (!pesos) continue;
    (line.substr(83, 2) == "41" ? debits : credits) += std::labs(*pesos);
    const bool split = OnClearingAccount(line) && i + 2 < lines.size() && lines[i + 1][0] == 'H' &&
                       OnClearingAccount(lines[i + 2]);
    if (!split) continue;
    EXPECT_EQ(debits, credits) << "the part closed by the split on line " << i + 1
                               << " does not balance";
    EXPECT_EQ(Pesos(lines[i + 2]), -*pesos) << "the split on line " << i + 1
                                            << " opens with another amount than it closes with";
    EXPECT_NE(lines[i + 2].substr(83, 2), line.substr(83, 2))
        << "both balancing lines of the split on line " << i + 1 << " have one posting code";
  }
}

}  // namespace

void ExportTest::SetUp() {
  dir_ = temp_.path().string();
  if (db_.empty()) db_ = temp_.file("host.db");
  out_ = temp_.file("interface.txt");
  trace_ = temp_.file("trace.txt");
  db_conn_ = plema_test::create_host_database(db_);
  Exec(kPeriodAndCostCentre);
  SetupARC();
}

void ExportTest::TearDown() {
  hostapp::close_trace_file();
  hostapp::disconnect();
  platform::set_message_sink({});
  db_conn_.reset();
}

void ExportTest::Exec(const std::string& sql) {
  try {
    db_conn_->execute(sql);
  } catch (const hostapp::DatabaseError& e) {
    ADD_FAILURE() << sql << ": " << e.what();
  }
}

void ExportTest::Insert(const std::vector<Movement>& rows) {
  db_conn_->begin();
  for (const Movement& m : rows)
    db_conn_->execute(
        "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, "
        "N_FACTURA, COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)",
        {m.COMPROBANTE, m.DOCUMENTO, m.COD_CONTABLE, m.NOMBRE, m.DCTCMP, m.TERCERO, m.NIT,
         m.N_FACTURA, m.COSTO, RealText(m.VALOR), m.TIPO, m.ANO_N, m.MES_N, m.PERIODO_N, m.CCOSTO,
         m.PROYECTO});
  db_conn_->commit();
}

void ExportTest::AddCostCentre(const std::string& code, const std::string& kind,
                               const std::string& division) {
  db_conn_->execute("DELETE FROM CCO WHERE COSTO = $1", {code});
  db_conn_->execute("INSERT INTO CCO VALUES ($1, $2, $3)", {code, kind, division});
}

void ExportTest::AddProject(const std::string& code, const std::string& value) {
  db_conn_->execute("INSERT INTO WAD VALUES ('PROYE', $1, $2)", {code, value});
}

RunResult ExportTest::Run(const RunOptions& o) {
  RunResult result;
  hostapp::set_database(db_);
  EXPECT_NO_THROW(hostapp::open_trace_file(trace_));
  platform::set_message_sink([&](std::string_view text, std::string_view, platform::Icon icon) {
    result.messages.push_back({std::string(text), icon});
  });
  vordal::GLO.CIAUSR.set("EMP");
  vordal::GLO.IDSEDE.set(o.site);
  vordal::GLO.INPUT.set(o.out.empty() ? out_ : o.out);
  vordal::GLO.BORRA.set(o.erase);

  vordal::Relate_CCO().Open(0);
  vordal::Relate_MCN().Open(0);
  vordal::Access_CPC().UseFile(2);
  vordal::Access_WAD().UseFile(2);
  vordal::CPCRecord& cpc = vordal::CPC();
  platform::assign_cstr(cpc.CIA, "EMP");
  platform::assign_cstr(cpc.ANO, o.year);
  platform::assign_cstr(cpc.MES, o.month);
  EXPECT_EQ(vordal::Access_CPC().Fetch(), 0) << vordal::Error();

  // The run's heap blocks as the procedure's start-up takes them: an empty
  // statement, an empty MCN row, zero totals.
  RunState s;
  s.LOC.SQL = std::make_unique<char[]>(kSQLSize);
  s.LOC.MCNANT = std::make_unique<vordal::MCNRecord>();
  s.TOT = std::make_unique<Totals>();
  s.PERIODO.ANO_CONT = o.year;
  s.PERIODO.MES_CONT = o.month;
  s.LOC.COMPROBANTE = o.voucher;
  s.LOC.TIPTRF = o.type;
  s.LOC.VISUALIZAR = o.trace ? 1 : 0;
  s.redisplay = [&] {
    result.progress.push_back(vordal::GLO.TREG.load());
    if (result.progress.size() != 1) return;
    if (o.at_first_row) o.at_first_row();
    if (o.count_after_first_row >= 0) s.LOC.TTLREC = o.count_after_first_row;
  };
  // Every run's lines pass the file check: those after what the file held
  // before, or all of them when the run emptied it first.
  const std::string out = o.out.empty() ? out_ : o.out;
  const bool file = std::filesystem::is_regular_file(out);
  const std::string before = file ? read_file(out) : "";
  ProcesaArchivo(s);
  result.rows_read = static_cast<int>(s.LOC.REGTXT);
  if (o.sound && std::filesystem::is_regular_file(out)) {
    const bool appended = read_file(out).compare(0, before.size(), before) == 0;
    const auto report = hostapp::verify_file(out, appended ? before.size() : 0);
    if (report) {
      EXPECT_TRUE(report->sound()) << hostapp::report_text(*report);
    }
    // The lines the run added; the file's shape is the check above.
    const std::string bytes = read_file(out).substr(appended ? before.size() : 0);
    std::vector<std::string> added;
    for (std::size_t at = 0; at + 249 <= bytes.size(); at += 249) added.push_back(bytes.substr(at, 247));
    ExpectSplitsBalance(added);
  }

  vordal::Relate_CCO().Close(0);
  vordal::Relate_MCN().Close(0);
  hostapp::close_trace_file();
  platform::set_message_sink({});
  return result;
}

std::vector<std::string> ExportTest::ReadLines(const std::string& path, std::size_t width) {
  std::string bytes = read_file(path);
  std::vector<std::string> lines;
  EXPECT_EQ(bytes.size() % (width + 2), 0u) << path << " holds a partial line";
  for (std::size_t at = 0; at + width + 2 <= bytes.size(); at += width + 2) {
    EXPECT_EQ(bytes.substr(at + width, 2), "\r\n") << "line " << lines.size() + 1;
    lines.push_back(bytes.substr(at, width));
  }
  return lines;
}

std::vector<std::string> ExportTest::TraceLines() const {
  std::vector<std::string> lines = ReadLines(trace_, vordal::kRRUWidth);
  for (std::string& l : lines) l = std::string(platform::clip(l));
  return lines;
}

std::string Pad(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

std::string HeaderLine(const HeaderCols& c) {
  return "H" + Pad(c.date, 10) + Pad(c.cls, 2) + Pad(c.company, 4) + Pad(c.date, 10) +
         Pad("COP", 5) + Pad("", 9) + Pad(c.reference, 16) + Pad(c.text, 25) + Pad("", 165);
}

std::string DetailLine(const DetailCols& c) {
  return Pad("", 82) + "D" + Pad(c.code, 2) + Pad(c.account, 10) + Pad(c.amount, 14) +
         Pad(c.division, 4) + Pad("", 2) + Pad(c.ccopep, 24) + Pad(c.ctgasto, 10) +
         Pad(c.ctbenef, 10) + Pad(c.fchvlr, 10) + Pad(c.otrogasto, 12) + Pad(c.grafo, 12) +
         Pad(c.oper, 4) + Pad(c.nombre, 50);
}

}  // namespace plema_test
