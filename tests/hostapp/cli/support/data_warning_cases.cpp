// What the file cannot carry, and the warnings -q keeps: plema export and
// plema batch through the real program, on every database.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_batch_cases.h"
#include "hostapp/cli/support/cli_export_cases.h"

namespace plema_test {
namespace {

const std::vector<std::string> kColumns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "TIPO", "VALOR",
                                        "ANO_N",       "MES_N",     "PERIODO_N",    "CCOSTO", "NIT", "DCTCMP"};

Row movement(const std::string& voucher, const std::string& valor, const std::string& dctcmp = "17") {
  return {voucher, "501", "5199990000", "DB", valor, "2026", "03", "01", "C1", "800100", dctcmp};
}

}  // namespace

// An amount of 100,000,000,000 stops the run, quiet or not: the stop
// message names the document, the account and the amount; exit 1; the file
// keeps its content.
TEST_P(PlemaExport, AnAmountTheFileCannotCarryStopsTheRunEvenWhenQuiet) {
  insert_rows(*db_, "MCN", kColumns, {movement("900", "100000000000")});
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::string before = read_file(out);
  for (const char* quiet : {"--quiet", "--append"}) {
    SCOPED_TRACE(quiet);
    const PlemaRun r = run_plema(args({"--voucher", "900", quiet}));
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* named : {"501", "5199990000", "100000000000.00"})
      EXPECT_NE(r.err.find(named), std::string::npos) << named << " in " << r.err;
    EXPECT_EQ(r.err.find(kFinished), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), before);
  }
}

// -q drops the end message and the summary of a run that ended well, never
// a warning about the data or the file; --json carries each as data.
TEST_P(PlemaExport, QuietKeepsEveryWarningAboutTheDataOrTheFile) {
  insert_rows(*db_, "MCN", kColumns, {movement("901", "5", "123456789")});
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* warned;       // on standard error and in "warnings"
    bool empty_selection;
  } cases[] = {
      {"no movements", {"--voucher", "20"}, "the selection holds no movements", true},
      {"a reference too wide", {"--voucher", "901"}, "123456789", false},
      {"an earlier export", {"--voucher", "901"}, "was exported before", false},
      // The worked example's second document holds one credit of 10.
      {"a document that does not balance", {"--voucher", "206"},
       "line 6 of this run: the document part does not balance: debits 0, credits 10, difference -10: "
       "the ERP refuses an unbalanced document",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a = args(c.extra);
    a.insert(a.end(), {"--quiet", "--erase"});
    const PlemaRun r = run_plema(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.warned), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kFinished), std::string::npos) << "the end message is noise: " << r.err;
    EXPECT_EQ(r.err.find("wrote "), std::string::npos) << "so is the summary: " << r.err;
    a.push_back("--json");
    const PlemaRun j = run_plema(a);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
    EXPECT_EQ(doc["empty_selection"], c.empty_selection) << j.out;
    bool carried = false;
    for (const auto& w : doc["warnings"]) carried |= w.get<std::string>().find(c.warned) != std::string::npos;
    EXPECT_TRUE(carried) << j.out;
  }
}

// A warning the module gives once per document is shown for the first ten
// documents, then counted in one line that says where they all are listed:
// on the terminal, in --json and in a batch job's warnings.
TEST_P(PlemaExport, ARepeatedWarningIsCappedWithACount) {
  std::vector<Row> rows;
  for (int d = 0; d < 25; ++d)
    rows.push_back({"902", std::to_string(600 + d), "5199990000", "DB", "5", "2026", "03", "01", "C1", "800100",
                    "123456789"});
  insert_rows(*db_, "MCN", kColumns, rows);
  const std::string more = "and 15 more like \"Aviso: el encabezado del documento...\": plema verify ";
  auto told = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("lleva la referencia ########"); at != std::string::npos;
         at = text.find("lleva la referencia ########", at + 1))
      ++n;
    return n;
  };
  const PlemaRun r = run_plema(args({"--voucher", "902", "--erase"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(told(r.err), 10u) << r.err;
  EXPECT_NE(r.err.find("plema export: warning: " + more + out + " lists them\n"), std::string::npos) << r.err;
  const PlemaRun j = run_plema(args({"--voucher", "902", "--erase", "--json"}));
  const auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(told(doc["warnings"].dump()), 10u) << j.out;
  bool counted = false;
  for (const auto& w : doc["warnings"]) counted |= w.get<std::string>().starts_with(more);
  EXPECT_TRUE(counted) << j.out;
}

TEST_P(PlemaBatch, ARepeatedWarningOfAJobIsCappedWithACount) {
  std::vector<Row> rows;
  for (int d = 0; d < 12; ++d)
    rows.push_back({"902", std::to_string(600 + d), "5199990000", "DB", "5", "2026", "03", "01", "C1", "800100",
                    "123456789"});
  insert_rows(*db_, "MCN", kColumns, rows);
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "902", "--json"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto job = nlohmann::json::parse(r.out)["jobs"][0];
  const std::string warnings = job["warnings"].dump(), messages = job["messages"].dump();
  bool counted = false;
  for (const auto& w : job["warnings"])
    counted |= w.get<std::string>().starts_with("and 2 more like \"Aviso: el encabezado del documento...\": "
                                                "plema verify ");
  EXPECT_TRUE(counted) << warnings;
  EXPECT_EQ(warnings.find("documento 610 "), std::string::npos) << warnings;
  EXPECT_EQ(messages.find("documento 611 "), std::string::npos) << messages;
}

// A batch job that meets an amount the file cannot carry fails, with the
// stop message; one that finds no movements is marked so, also with -q.
TEST_P(PlemaBatch, JobsTellAnAmountTooWideAndAnEmptySelection) {
  insert_rows(*db_, "MCN", kColumns, {movement("900", "-10000000000")});
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "900", "--voucher", "999",
                                     "--voucher", "206", "--quiet"}));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string wide = row_of(r.out, out_dir + "/202603-900-L.txt");
  EXPECT_NE(wide.find("failed"), std::string::npos) << r.out;
  EXPECT_NE(wide.find("-10000000000.00"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/202603-900-L.txt"));
  EXPECT_NE(row_of(r.out, out_dir + "/202603-999-L.txt").find("no movements"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("202603-206-L.txt"), std::string::npos) << "quiet: a good job is left out\n" << r.out;

  const PlemaRun j = run_plema(args({"--month", "3", "--voucher", "999", "--json"}));
  EXPECT_EQ(j.status, 0) << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  EXPECT_EQ(doc["jobs"][0]["empty_selection"], true) << j.out;
}

// A job whose document does not balance ends well (its file is what the
// movements say) and warns of it as plema verify would judge the file: in
// the table, also with -q, and in the job's JSON warnings.
TEST_P(PlemaBatch, AJobWhoseDocumentDoesNotBalanceSaysSo) {
  insert_rows(*db_, "MCN", kColumns, {movement("900", "5")});
  const std::string warned =
      "line 1 of this run: the document part does not balance: debits 5, credits 0, difference 5: "
      "the ERP refuses an unbalanced document";
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "900", "--voucher", "206", "--quiet"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(row_of(r.out, out_dir + "/202603-900-L.txt").find("FIN DEL PROCESO; warning: " + warned),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("202603-206-L.txt"), std::string::npos) << "quiet: a balanced job is left out\n" << r.out;

  db_->execute("DROP TABLE PLEMA_EXPORTS");   // a first export again: no repeat to warn of
  const PlemaRun j = run_plema(args({"--month", "3", "--voucher", "900", "--voucher", "206", "--json", "--erase"}));
  EXPECT_EQ(j.status, 0) << j.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
  EXPECT_EQ(doc["jobs"][0]["outcome"], "finished") << j.out;
  EXPECT_EQ(doc["jobs"][0]["warnings"], nlohmann::json::array({warned})) << j.out;
  EXPECT_EQ(doc["jobs"][1]["warnings"], nlohmann::json::array()) << j.out;
}

}  // namespace plema_test

namespace plema_test {

// The voucher entry takes 6 characters: a longer code is never cut to
// another voucher's. plema export refuses it as a wrong command line and
// touches nothing; a batch job of it fails, and the one of the 6-character
// code beside it exports that code's movements alone.
TEST_P(PlemaExport, AVoucherCodeLongerThanTheWindowTakesIsRefused) {
  insert_rows(*db_, "MCN", kColumns, {movement("PAYROL", "5"), movement("PAYROLL", "7")});
  write_file(out, "");
  const PlemaRun r = run_plema(args({"--voucher", "PAYROLL", "--erase"}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("voucher code PAYROLL has 7 characters; the export takes 6"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM MCN"), 10) << "nothing else changed";
  const PlemaRun history = run_plema({"history", "--db", db});
  EXPECT_EQ(history.out.find("PAYROL"), std::string::npos) << history.out;
}

TEST_P(PlemaBatch, AVoucherCodeLongerThanTheWindowTakesFailsItsJob) {
  insert_rows(*db_, "MCN", kColumns, {movement("PAYROL", "5"), movement("PAYROLL", "7")});
  const PlemaRun r = run_plema(args({"--month", "3", "--voucher", "PAYROL", "--voucher", "PAYROLL"}));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string long_row = row_of(r.out, out_dir + "/202603-PAYROLL-L.txt");
  EXPECT_NE(long_row.find("failed: voucher code PAYROLL has 7 characters; the export takes 6"), std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/202603-PAYROLL-L.txt"));
  const std::string file = read_file(out_dir + "/202603-PAYROL-L.txt");
  EXPECT_NE(file.find("00000000005.00"), std::string::npos) << "PAYROL's movement";
  EXPECT_EQ(file.find("00000000007.00"), std::string::npos) << "never PAYROLL's";
}

}  // namespace plema_test
