// Whole calls of the export procedure over a fuzzed movement table in an
// SQLite database: a few rows of any bytes (with fuzzed cost centres and
// project codes), and one document of groups of whole amounts: a few groups
// mostly, and in about one input of 32 from 850 up to 2,000 groups, so
// that documents are split once or twice. A long document takes the time
// of dozens of short inputs: at one in 32 a run's time holds about as many
// of them as at one in eight, and several times as many of the rest. The
// database and the file live in memory (/dev/shm where there is one) and the
// database is kept from one input to the next, so that an input costs what
// its run costs. Properties: no crash, no sanitizer report; the run ends
// with "FIN DEL PROCESO" (or, with an amount that is no number in the
// table, with any message); and the file
//  - holds only whole interface lines: 247 characters and CR LF each, a
//    header with "H" in column 1 and blanks from column 83, or a detail with
//    blanks in columns 1 to 82 and "D" in column 83;
//  - holds no control byte (below 0x20, or 0x7F) inside a line;
//  - has posting code 41 on no negative amount and 51 on no positive one;
//  - verifies without an error, but for amounts too wide for their column;
//  - balances every part that a split closes, and opens the continuation
//    with the closing amount turned.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/db/schema.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/thread_data.h"
#include "hostapp/verify/line_layout.h"
#include "hostapp/verify/verify.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"
#include "procedure/module_interface.h"
#include "procedure/procedure.h"

namespace {

constexpr auto kLine = static_cast<std::size_t>(hostapp::line_layout::kLineWidth);
using namespace plema::controls;
using namespace hostapp::line_layout;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// A text column: mostly one of a few codes, so that movements group and
// documents repeat; otherwise any bytes.
std::string pick(FuzzedDataProvider& in, std::initializer_list<const char*> usual,
                 std::size_t max) {
  auto choice = in.ConsumeIntegralInRange<std::size_t>(0, usual.size());
  if (choice < usual.size()) return usual.begin()[choice];
  return in.ConsumeRandomLengthString(max);
}

// Sets `odd` when the amount is no finite number.
std::string amount(FuzzedDataProvider& in, bool& odd) {
  double v;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      auto bits = in.ConsumeIntegral<std::uint64_t>();
      std::memcpy(&v, &bits, sizeof v);  // NaN, infinities, huge and tiny values
      break;
    }
    case 1:
      v = static_cast<double>(
              in.ConsumeIntegralInRange<long long>(-20000000000000LL, 20000000000000LL)) /
          100;
      break;
    default:
      v = static_cast<double>(in.ConsumeIntegralInRange(-100000, 100000)) +
          in.ConsumeIntegralInRange(0, 3) * 0.25;
  }
  if (!std::isfinite(v)) odd = true;
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The document of many groups; the few rows of any bytes never join it.
constexpr const char* kLongDocument = "LONGDOC1";
constexpr int kFewGroups = 30;
constexpr int kSplitGroups = 850;   // a little short of the split at 900 lines
constexpr int kMostGroups = 2000;

struct Host {
  std::string dir, out;
  Host() {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/plema-fuzz-export-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    out = dir + "/out.txt";
    const std::string db = dir + "/host.db";
    auto setup = hostapp::connect(db, /*create=*/true);
    hostapp::ensure_schema(*setup);
    setup->execute("INSERT INTO CPC VALUES ('EMP', '2024', '03', '2024-03-31')");
    hostapp::set_database(db);
    // Speed over durability: the database lives as long as the fuzzing.
    hostapp::connection().execute("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    hostapp::open_trace_file("/dev/null");
    vordal::GLO.CIAUSR.set("EMP");
    vordal::GLO.IDSEDE.set("CO01");
    vordal::GLO.INPUT.set(out);
    vordal::GLO.BORRA.set("S");
  }
  ~Host() { std::filesystem::remove_all(dir); }
};

constexpr const char* kInsertMCN =
    "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, "
    "N_FACTURA, COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) VALUES ($1, $2, "
    "$3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)";

// One group of one row on an account of its own for each of `groups`: the
// amounts repeat a fuzzed cycle of whole values, each written as a debit or
// as a credit of the opposite value (bit i % 32 of `credits`). One statement
// makes them all; its numbers are the fuzzer's integers, written here.
void fill_long_document(FuzzedDataProvider& in, hostapp::Connection& db, int groups) {
  std::vector<long> cycle(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (long& v : cycle) v = in.ConsumeIntegralInRange<long>(-100000, 100000);
  const auto credits = in.ConsumeIntegral<std::uint32_t>();
  if (groups == 0) return;
  std::string value = "CASE i % " + std::to_string(cycle.size());
  for (std::size_t k = 0; k < cycle.size(); ++k)
    value += " WHEN " + std::to_string(k) + " THEN " + std::to_string(cycle[k]);
  value += " END";
  db.execute("WITH RECURSIVE g(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM g WHERE i + 1 < " +
             std::to_string(groups) + "), c(i, v, credit) AS (SELECT i, " + value + ", (" +
             std::to_string(credits) +
             " >> (i % 32)) & 1 FROM g) "
             "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, "
             "N_FACTURA, COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) "
             "SELECT '206', '" + std::string(kLongDocument) +
             "', printf('51%08d', i), 'g' || i, '7', '', '800100', '', 'CC01', "
             "CASE WHEN credit THEN -v ELSE v END, CASE WHEN credit THEN 'CR' ELSE 'DB' END, "
             "'2024', '03', '01', 'CC01', '' FROM c");
}

// Answers whether an amount in the table is no number.
bool fill_tables(FuzzedDataProvider& in, hostapp::Connection& db) {
  db.execute("DELETE FROM MCN; DELETE FROM CCO; DELETE FROM WAD");
  db.begin();
  const bool long_document = in.ConsumeIntegralInRange(0, 31) == 0;
  fill_long_document(in, db, long_document ? in.ConsumeIntegralInRange(kSplitGroups, kMostGroups)
                                           : in.ConsumeIntegralInRange(0, kFewGroups));
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
    db.execute("INSERT OR REPLACE INTO CCO VALUES ($1, $2, $3)",
               {pick(in, {"CC01", "CC02", "CC01 "}, 24), pick(in, {"G", "O", "X", ""}, 12),
                in.ConsumeRandomLengthString(12)});
  for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i)
    db.execute("INSERT OR REPLACE INTO WAD VALUES ('PROYE', $1, $2)",
               {pick(in, {"P1", "P2"}, 44), in.ConsumeRandomLengthString(64)});
  bool odd = false;
  for (int i = in.ConsumeIntegralInRange(0, 40); i > 0; --i) {
    std::string document = pick(in, {"1", "2", "10"}, 24);
    if (document.rfind("LONG", 0) == 0) document.insert(0, "x");
    db.execute(kInsertMCN,
               {pick(in, {"206", "206", "207"}, 12), document,
                pick(in, {"1105050000", "4105050000", "5105060000", "1320200000"}, 34),
                in.ConsumeRandomLengthString(110), pick(in, {"12345", "-7", "0899", "1e3"}, 24),
                in.ConsumeRandomLengthString(24), pick(in, {"800100", "900200"}, 24),
                in.ConsumeRandomLengthString(24), pick(in, {"CC01", "CC02"}, 20), amount(in, odd),
                pick(in, {"DB", "CR"}, 4), pick(in, {"2024", "2024", "2023"}, 6), "03",
                pick(in, {"01", "02"}, 4), pick(in, {"CC01", "CC02", "CC01 ", ""}, 24),
                pick(in, {"", "P1", "P2"}, 44)});
  }
  db.commit();
  return odd;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The signed pesos of a detail line's amount, when it is a number.
std::optional<long> pesos(std::string_view line) {
  const std::string digits(kPesos.of(line));
  if (digits.find('#') != std::string::npos) return std::nullopt;
  return std::strtol(digits.c_str(), nullptr, 10);
}

bool on_clearing_account(std::string_view line) {
  return TIPRGT.of(line) == "D" && CDGCNT.of(line) == "1320200000";
}

void check_file(const std::string& path) {
  const std::string bytes = read_file(path);
  check(bytes.size() % (kLine + 2) == 0, "the file holds a partial line");
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size(); at += kLine + 2) {
    std::string_view line(bytes.data() + at, kLine);
    lines.push_back(line);
    check(bytes.compare(at + kLine, 2, "\r\n") == 0, "a line does not end with CR LF");
    for (char c : line)
      check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control byte inside a line");
    if (TP_REG.of(line) == "H") {
      check(platform::is_blank(kDetailArea.of(line)), "a header line has text past column 82");
      continue;
    }
    check(platform::is_blank(kHeaderArea.of(line)) && TIPRGT.of(line) == "D",
          "a line is neither a header nor a detail");
    const std::string_view code = TIPOPR.of(line);
    check(code == "41" || code == "51", "a posting code other than 41 and 51");
    if (const auto amount = pesos(line)) {
      check(code == "51" || *amount >= 0, "posting code 41 on a negative amount");
      check(code == "41" || *amount <= 0, "posting code 51 on a positive amount");
    }
  }

  // A split: a part of more than 900 detail lines that ends on the clearing
  // account, then a header and a line on the clearing account. (The few
  // rows of any bytes make parts far shorter.)
  long debits = 0, credits = 0, details = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (TP_REG.of(line) == "H") {
      debits = credits = details = 0;
      continue;
    }
    ++details;
    const auto amount = pesos(line);
    if (!amount) continue;
    (TIPOPR.of(line) == "41" ? debits : credits) += std::labs(*amount);
    if (details <= 900 || !on_clearing_account(line) || i + 2 >= lines.size() ||
        TP_REG.of(lines[i + 1]) != "H" || !on_clearing_account(lines[i + 2]))
      continue;
    check(debits == credits, "a part closed by a split does not balance");
    check(pesos(lines[i + 2]) == -*amount, "a split opens with another amount than it closes with");
  }

  // An amount too wide for its eleven positions stops the run before its
  // line: a finished file has none. Then verify's own checks of every column.
  for (std::string_view line : lines)
    check(TP_REG.of(line) == "H" || pesos(line).has_value(), "an amount too wide for the file was written");
  const auto report = hostapp::verify_file(path);
  check(report.has_value(), "verify could not read the file");
  if (report->errors != 0)
    for (const hostapp::Problem& p : report->problems)
      if (p.severity == hostapp::Problem::Severity::Error)
        std::fprintf(stderr, "verify, line %llu column %d: %s\n",
                     static_cast<unsigned long long>(p.line), p.column, p.message.c_str());
  check(report->errors == 0, "verify finds an error in the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  FuzzedDataProvider in(data, size);
  const bool odd_amount = fill_tables(in, hostapp::connection());
  using platform::Action;
  const int type = in.ConsumeIntegralInRange<int>(kNomina, kProvision);
  hostapp::set_setting("Visualizar DLL PLEMA", in.ConsumeBool() ? "1" : "0");
  ::unlink(host.out.c_str());  // what the file holds afterwards is this run's

  // The whole procedure, with its window filled as a person fills it.
  auto window = std::make_shared<platform::ScriptedBackend>(std::vector<Action>{
      Action::type(kMonth, "03"), Action::type(kYear, "2024"), Action::type(kVoucher, "206"),
      Action::choose(type), Action::choose(kEraseYes), Action::press(kAceptar)});
  platform::install_backend(window);
  plema::PLEMA();
  platform::install_backend(nullptr);

  const auto& messages = window->messages();
  check(!messages.empty(), "the run showed no message");
  const std::string& last = messages.back().text;
  if (last != plema::kEndMessage) {
    // An amount the file cannot carry stops the run, and nothing is published.
    if (last.find("no cabe en el archivo de interfaz") != std::string::npos) {
      check(::access(host.out.c_str(), F_OK) != 0, "a run stopped on an amount published its file");
      return 0;
    }
    check(odd_amount || last == "No Hay Registros de Contabilizacion", "the run did not end normally");
    return 0;
  }
  check_file(host.out);
  return 0;
}
