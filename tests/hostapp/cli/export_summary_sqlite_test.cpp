// The summary after plema export: what the run wrote, checked against the
// file itself, which verifies as sound.
#include <filesystem>
#include <string>
#include <vector>

#include "hostapp/cli/support/cli_export_cases.h"
#include "hostapp/verify/verify.h"

namespace plema_test {
namespace {

class ExportSummary : public PlemaExport {
 protected:
  // The summary line without its time: "wrote ... in N.NN s".
  static std::string summary_of(const std::string& err) {
    const std::size_t at = err.rfind("\nwrote ") == std::string::npos ? err.find("wrote ")
                                                                       : err.rfind("\nwrote ") + 1;
    if (at == std::string::npos) return "";
    const std::string line = err.substr(at, err.find('\n', at) - at);
    const std::size_t in = line.rfind(" in ");
    if (in == std::string::npos) return "";
    EXPECT_EQ(line.substr(line.size() - 2), " s") << err;
    return line.substr(0, in);
  }
  // The file verifies as sound with these totals from byte `offset` on.
  static void expect_sound(const std::string& path, std::uint64_t offset, const std::string& summary) {
    const auto report = hostapp::verify_file(path, offset);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->sound()) << hostapp::report_text(*report);
    EXPECT_EQ("wrote " + hostapp::totals_line(report->totals), summary);
  }
};
INSTANTIATE_TEST_SUITE_P(SQLite, ExportSummary, ::testing::Values(sqlite_database()));

TEST_P(ExportSummary, FollowsTheEndMessageWithWhatTheRunWrote) {
  PlemaRun r = run_plema(args({"--erase"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind(kFinishedLine, 0), 0u) << "the end message comes first: " << r.err;
  const std::string summary = summary_of(r.err);
  EXPECT_EQ(summary,
            "wrote 2 documents in 7 lines: 2 header lines and 5 detail lines (0 of them balancing), "
            "debits 100, credits 110");
  expect_sound(out, 0, summary);
}

TEST_P(ExportSummary, CountsOnlyTheLinesOfItsOwnRun) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::uint64_t before = read_file(out).size();
  PlemaRun r = run_plema(args({"--append"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string summary = summary_of(r.err);
  EXPECT_NE(summary.find("2 documents in 7 lines: 2 header lines and 5 detail lines"), std::string::npos) << r.err;
  expect_sound(out, before, summary);
}

// A line verify would call an error is never written: an amount past the
// eleven positions stops the run before its line, so there is no summary to
// warn in and no file.
TEST_P(ExportSummary, AnAmountTooWideStopsTheRunBeforeAnySummary) {
  db_->execute("UPDATE MCN SET VALOR = 1e12 WHERE COD_CONTABLE = '5110100000'");
  PlemaRun r = run_plema(args({"--erase"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find(kFinished), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("wrote "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2000000000000.00"), std::string::npos) << "the group of two such rows: " << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_P(ExportSummary, QuietOrAFailedRunPrintsNone) {
  balance_worked_example();   // an unbalanced part is a warning that -q keeps
  EXPECT_EQ(run_plema(args({"--quiet"})).err, "");
  PlemaRun failed = run_plema(args({"--company", "ZZ"}));   // no such period
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.find("wrote "), std::string::npos) << failed.err;
}

TEST_P(ExportSummary, ASplitDocumentShowsItsBalancingLines) {
  // 905 groups of one document: debits of 1000 on the even groups 0 to 904
  // (453 of them), credits of 999 on the odd ones (452). At the split after
  // the 901st group (0 to 900) the part has debits 451 * 1000 = 451000 and
  // credits 450 * 999 = 449550: it is closed by a credit of 1450 and the
  // continuation opens with a debit of 1450, then takes groups 901 to 904
  // (debits 2000, credits 1998). In all, debits 453000 + 1450 and credits
  // 451548 + 1450.
  db_->execute("DELETE FROM MCN");
  std::vector<Row> rows;
  for (int i = 0; i < 905; ++i) {
    char account[11];
    std::snprintf(account, sizeof account, "51%08d", i);
    const bool debit = i % 2 == 0;
    rows.push_back({"206", "101", std::string(account), "Grupo", "17", "800100", "T", "C1", "C1",
                    debit ? "DB" : "CR", debit ? "1000" : "999", "2026", "03", "01"});
  }
  insert_rows(*db_,
              "MCN", {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT", "TERCERO",
                      "COSTO", "CCOSTO", "TIPO", "VALOR", "ANO_N", "MES_N", "PERIODO_N"},
              rows);
  PlemaRun r = run_plema(args({"--erase"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string summary = summary_of(r.err);
  EXPECT_EQ(summary,
            "wrote 1 document in 909 lines: 2 header lines and 907 detail lines (2 of them balancing), "
            "debits 454450, credits 452998");
  expect_sound(out, 0, summary);

  const auto report = hostapp::verify_file(out);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->parts.size(), 2u);
  EXPECT_TRUE(report->parts[0].closes);
  EXPECT_EQ(report->parts[0].debits, 451000);
  EXPECT_EQ(report->parts[0].credits, 451000);
  EXPECT_TRUE(report->parts[1].opens && report->parts[1].continuation);
  EXPECT_EQ(report->parts[1].detail_lines, 5u);   // the opening line and 4 groups
  EXPECT_EQ(report->parts[1].debits, 3450);
  EXPECT_EQ(report->parts[1].credits, 1998);
}

}  // namespace
}  // namespace plema_test
