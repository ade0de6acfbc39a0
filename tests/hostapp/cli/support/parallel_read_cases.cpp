// plema export reading one voucher on several connections, through the real
// program, on every database.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_export_cases.h"

namespace plema_test {
namespace {

const std::vector<std::string> kColumns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "TIPO", "VALOR", "ANO_N",
                                        "MES_N",       "PERIODO_N", "CCOSTO",       "NIT",  "DCTCMP"};

// 300 documents of voucher 207, eight movements each, the first with a NULL
// DOCUMENTO, the second with control bytes, a quote and a backslash in it,
// some with a NULL cost centre.
std::vector<Row> voucher_207() {
  std::vector<Row> rows;
  for (int d = 0; d < 300; ++d)
    for (int r = 0; r < 8; ++r) {
      const Value doc = d == 0 ? Value() : Value(d == 1 ? "\x02odd'\\" : "D" + std::to_string(1000 + d));
      rows.push_back({"207", doc, "51" + std::to_string(r % 4), r % 2 ? "DB" : "CR", std::to_string(d * 3 + r) + ".5",
                      "2026", "03", "01", r == 3 ? Value() : Value("C1"), "800" + std::to_string(r), "17"});
    }
  return rows;
}

}  // namespace

// On several connections a run writes what it writes on one, to the byte:
// the file, the trace and what it says, also when an amount the file cannot
// carry or a row that cannot be read stops it late in the voucher.
TEST_P(PlemaExport, ParallelReadersWriteWhatOneConnectionWrites) {
  if (db_->kind() == "sqlite") db_->execute("PRAGMA journal_mode=WAL");
  insert_rows(*db_, "MCN", kColumns, voucher_207());
  const std::string trace = dir_.file("trace.txt");
  struct Case {
    const char* name;
    const char* change;   // before both runs
    int status;
  } cases[] = {
      {"every row", "", 0},
      {"an amount the file cannot carry", "UPDATE MCN SET VALOR = 100000000000 WHERE DOCUMENTO = 'D1290' AND NIT = '8005'",
       1},
      {"a row that cannot be read", "UPDATE MCN SET VALOR = 'Infinity' WHERE DOCUMENTO = 'D1280' AND NIT = '8002'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.change) db_->execute(c.change);
    struct Written {
      int status;
      std::string file, trace, err;
      nlohmann::json summary;
    } runs[2];
    for (int i = 0; i < 2; ++i) {
      // No earlier export to tell of: each run is the voucher's first.
      try {
        db_->execute("DELETE FROM PLEMA_EXPORTS");
      } catch (const hostapp::DatabaseError&) {   // before the journal's first run
      }
      std::filesystem::remove(trace);
      const PlemaRun r = run_plema(args({"--voucher", "207", "--erase", "--quiet", "--json", "--trace-file", trace,
                                         "--set", "Visualizar DLL PLEMA=1", "--readers", i == 0 ? "1" : "4"}));
      runs[i] = {r.status, read_file(out), read_file(trace), r.err, nlohmann::json::parse(r.out, nullptr, false)};
    }
    EXPECT_EQ(runs[0].status, c.status) << runs[0].err;
    EXPECT_EQ(runs[1].status, runs[0].status) << runs[1].err;
    EXPECT_EQ(runs[0].summary.value("readers", 0), 1) << runs[0].summary.dump();
    EXPECT_EQ(runs[1].summary.value("readers", 0), 4) << "not read in parallel: " << runs[1].summary.dump();
    EXPECT_GT(runs[0].trace.size(), 0u);
    EXPECT_TRUE(runs[0].file == runs[1].file) << "the files differ";
    EXPECT_TRUE(runs[0].trace == runs[1].trace) << "the traces differ";
    EXPECT_EQ(runs[0].err, runs[1].err);
  }
}

}  // namespace plema_test
