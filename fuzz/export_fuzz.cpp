// Whole calls of the export procedure over a small fuzzed movement table
// (with fuzzed cost centres and project codes) in an SQLite database: no crash, no sanitizer
// report, the run ends with "FIN DEL PROCESO", and the file holds only whole
// interface lines: 247 characters and CR LF each, a header with "H" in
// column 1 and blanks from column 83, or a detail with blanks in columns 1 to
// 82 and "D" in column 83.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/db/schema.h"
#include "hostapp/lib/thread_data.h"
#include "platform/scripted_backend.h"
#include "platform/text.h"
#include "procedure/module_interface.h"
#include "procedure/procedure.h"

namespace {

constexpr std::size_t kLine = 247;
using namespace plema::controls;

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

std::string amount(FuzzedDataProvider& in) {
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
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

struct Host {
  std::string dir, out;
  Host() {
    char pattern[] = "/tmp/plema-fuzz-export-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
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

void fill_tables(FuzzedDataProvider& in, hostapp::Connection& db) {
  db.execute("DELETE FROM MCN; DELETE FROM CCO; DELETE FROM WAD");
  db.begin();
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
    db.execute("INSERT OR REPLACE INTO CCO VALUES ($1, $2, $3)",
               {pick(in, {"CC01", "CC02", "CC01 "}, 24), pick(in, {"G", "O", "X", ""}, 12),
                in.ConsumeRandomLengthString(12)});
  for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i)
    db.execute("INSERT OR REPLACE INTO WAD VALUES ('PROYE', $1, $2)",
               {pick(in, {"P1", "P2"}, 44), in.ConsumeRandomLengthString(64)});
  for (int i = in.ConsumeIntegralInRange(0, 40); i > 0; --i)
    db.execute(
        "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, "
        "N_FACTURA, COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)",
        {pick(in, {"206", "206", "207"}, 12), pick(in, {"1", "2", "10"}, 24),
         pick(in, {"1105050000", "4105050000", "5105060000", "1320200000"}, 34),
         in.ConsumeRandomLengthString(110), pick(in, {"12345", "-7", "0899", "1e3"}, 24),
         in.ConsumeRandomLengthString(24), pick(in, {"800100", "900200"}, 24),
         in.ConsumeRandomLengthString(24), pick(in, {"CC01", "CC02"}, 20), amount(in),
         pick(in, {"DB", "CR"}, 4), pick(in, {"2024", "2024", "2023"}, 6), "03",
         pick(in, {"01", "02"}, 4), pick(in, {"CC01", "CC02", "CC01 ", ""}, 24),
         pick(in, {"", "P1", "P2"}, 44)});
  db.commit();
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void check_file(const std::string& bytes) {
  check(bytes.size() % (kLine + 2) == 0, "the file holds a partial line");
  for (std::size_t at = 0; at < bytes.size(); at += kLine + 2) {
    std::string_view line(bytes.data() + at, kLine);
    check(bytes.compare(at + kLine, 2, "\r\n") == 0, "a line does not end with CR LF");
    if (line[0] == 'H')
      check(platform::is_blank(line.substr(82)), "a header line has text past column 82");
    else
      check(platform::is_blank(line.substr(0, 82)) && line[82] == 'D',
            "a line is neither a header nor a detail");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  FuzzedDataProvider in(data, size);
  fill_tables(in, hostapp::connection());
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
  check(last == plema::kEndMessage || last == "No Hay Registros de Contabilizacion",
        "the run did not end normally");
  check_file(read_file(host.out));
  return 0;
}
