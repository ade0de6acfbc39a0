/*
 * Runs the real export and report programs on a database per test, then judges the outcome from
 * the exit status, the printed text and the HTML page. A test usually exports first and then
 * alters a movement or the file, because the report sets the file against what the database holds
 * at that moment. Every report() call names the same page, so its tables have to be read before
 * the next call. table_rows() and json_field() return raw text, so amounts are compared exactly as
 * printed, decimals included. Status 0 needs a file that is both loadable and reconciled; the
 * unbalanced document 102 alone makes it 1.
 */
#include "hostapp/cli/support/cli_report_cases.h"

#include <filesystem>
#include <regex>

namespace plema_test {

// These cases are instantiated by another source file, once per database. Without this line
// googletest fails a program that links them and instantiates none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlemaReport);

void PlemaReport::export_example() {
  const PlemaRun r = run_plema(args({"--erase"}));
  ASSERT_EQ(r.status, 0) << r.err;
}

PlemaRun PlemaReport::report(std::vector<std::string> extra) {
  std::vector<std::string> a{"report", out, "--db", db, "--html", page};
  a.insert(a.end(), extra.begin(), extra.end());
  return run_plema(a);
}

// Picks cells out with regular expressions, not an HTML parser, so nested tables would confuse it.
// An id that is not there gives no rows, the same result as a table without data rows.
std::vector<std::vector<std::string>> table_rows(const std::string& html, const std::string& id) {
  std::vector<std::vector<std::string>> rows;
  const std::size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return rows;
  const std::size_t end = html.find("</table>", at);
  const std::string table = html.substr(at, end - at);
  // [\s\S] stands in for a dot, which does not match a line break in this grammar; the lazy *?
  // stops each match at the nearest closing tag.
  static const std::regex row(R"(<tr[^>]*>([\s\S]*?)</tr>)"), cell(R"(<td[^>]*>([\s\S]*?)</td>)"),
      tag(R"(<[^>]*>)");
  for (auto r = std::sregex_iterator(table.begin(), table.end(), row); r != std::sregex_iterator(); ++r) {
    // The inner iterator keeps pointers into the string it searches, so the row needs a named copy
    // that outlives the loop over its cells.
    const std::string inner = (*r)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell); c != std::sregex_iterator(); ++c)
      cells.push_back(std::regex_replace((*c)[1].str(), tag, ""));
    // A row without td cells, such as a heading row of th, is dropped, so index 0 is the first
    // data row.
    if (!cells.empty()) rows.push_back(cells);
  }
  return rows;
}

// Takes the first match anywhere in the text, nested objects included, and gives an empty string
// when there is none. A string value keeps its quotes; any other value ends at a comma, a closing
// brace or a line break, so an array would be cut short. The name goes into the pattern unescaped
// and must hold no regex characters.
std::string json_field(const std::string& json, const std::string& name) {
  const std::regex field("\"" + name + "\": ?(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\n]*)");
  std::smatch m;
  return std::regex_search(json, m, field) ? m[1].str() : "";
}

using Rows = std::vector<std::vector<std::string>>;

// The example's document 102 does not balance: the file is not loadable,
// as plema verify judges it, and still reconciled with the payroll.
TEST_P(PlemaReport, TheExampleIsReconciledWithThePayroll) {
  export_example();
  const PlemaRun r = report({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(json_field(r.out, "verdict_line"), "\"not loadable: 1 error; reconciled with the payroll\"") << r.out;
  EXPECT_EQ(json_field(r.out, "exact"), "true");
  EXPECT_EQ(json_field(r.out, "movements"), "6") << "voucher 207 and month 04 are not the export's";
  EXPECT_EQ(json_field(r.out, "differences"), "0");
  const std::string html = read_file(page);
  // Doc 101: 5105060000 nets -80 - 20 + 30 over three movements, 5110100000
  // 40 + 30 over two; doc 102: 5105060000 -10.
  EXPECT_EQ(table_rows(html, "reconciliation-accounts"),
            (Rows{{"5105060000", "4", "-80", "4", "-80.00", "0.00", "equal"},
                  {"5110100000", "1", "70", "2", "70.00", "0.00", "equal"}}));
  const Rows documents = table_rows(html, "reconciliation-documents");
  ASSERT_EQ(documents.size(), 2u) << html;
  EXPECT_EQ(documents[0][1], "101");
  EXPECT_EQ(documents[1][1], "102");
  EXPECT_EQ(documents[1][6], "-10.00");
}

// Raises one of the two movements behind a single file line from 40 to 45 once the file is
// written. The difference is file less payroll: 70 - 75 = -5.00, beyond the 0.50 that rounding one
// line may explain.
TEST_P(PlemaReport, AMovementChangedAfterTheExportIsThatOneDifference) {
  export_example();
  db_->execute("UPDATE MCN SET VALOR = 45 WHERE NOMBRE = 'Horas extra'");
  const PlemaRun r = report();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "not loadable: 1 error; not reconciled: 1 difference with the payroll\n");
  // The file has 70 of 5110100000 in document 101; the payroll now 75.
  const Rows diffs = table_rows(read_file(page), "real-differences");
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0], (std::vector<std::string>{"1", "101", "5110100000", "1", "70", "2", "75.00", "-5.00", "0.50"}));
}

TEST_P(PlemaReport, RoundingOfCentsIsShownApartWithinItsBound) {
  // Horas extra and Horas extra 2 make one detail line of 5110100000.
  struct Case {
    const char* exported;   // VALOR of Horas extra when exported
    const char* now;        // and when reported
    const char* difference;
    bool reconciled;
    int status;   // 0 only for a file that is loadable and reconciled
  } cases[] = {
      {"40.4", "40.4", "-0.40", true, 0},    // 70.40 written as 70
      // 70.50 written as 71: half a peso, the bound itself; document 101
      // then has debits 101 and credits 100 in the file, which the ERP
      // refuses.
      {"40.5", "40.5", "0.50", true, 1},
      {"40.4", "41.4", "-1.40", false, 1},   // past half a peso: a real difference
  };
  balance_worked_example();   // document 102 balances: only 101's rounding can unbalance the file
  for (const Case& k : cases) {
    // Sets the amount afresh on each pass, since the pass before left its own value. The export
    // has to fall between the two updates: the file then carries the first value and the report
    // meets the second.
    db_->execute(std::string("UPDATE MCN SET VALOR = ") + k.exported + " WHERE NOMBRE = 'Horas extra'");
    export_example();
    db_->execute(std::string("UPDATE MCN SET VALOR = ") + k.now + " WHERE NOMBRE = 'Horas extra'");
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, k.status) << k.now << r.out;
    EXPECT_EQ(json_field(r.out, "reconciled"), k.reconciled ? "true" : "false") << k.now << r.out;
    const Rows rounding = table_rows(read_file(page), "rounding-differences");
    const Rows real = table_rows(read_file(page), "real-differences");
    // A difference belongs to exactly one of the two tables: within the bound it counts as
    // rounding and the file stays reconciled, past it as real. The other table must be empty.
    const Rows& listed = k.reconciled ? rounding : real;
    ASSERT_EQ(listed.size(), 1u) << k.now;
    EXPECT_EQ((k.reconciled ? real : rounding).size(), 0u) << k.now;
    EXPECT_EQ(listed[0][2], "5110100000");
    EXPECT_EQ(listed[0][7], k.difference) << k.now;
    EXPECT_EQ(listed[0][8], "0.50") << k.now;
  }
}

// Both runs write the same 8 lines, so the file holds 16 while the payroll holds the movements
// once. Counting the whole file would double every account; only the last run's lines may be
// compared.
TEST_P(PlemaReport, AnAppendedFileIsReconciledOnTheLastRunsOwnLines) {
  balance_worked_example();   // the file loadable: the status tells the reconciliation
  export_example();
  ASSERT_EQ(run_plema(args({"--append"})).status, 0);
  ASSERT_EQ(lines_of(out).size(), 16u);
  const PlemaRun r = report({"--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(json_field(r.out, "lines"), "16");
  EXPECT_EQ(json_field(r.out, "differences"), "0") << "the first run's lines are not the payroll's twice";
}

TEST_P(PlemaReport, AFileNoExportLeftIsNotReconciled) {
  export_example();
  std::string bytes = read_file(out);
  std::filesystem::remove(out);
  // From here report() reads the new name, because it builds its command from this member.
  out = dir_.file("by-hand.txt");
  // A line takes 249 bytes, 247 characters and CR LF, so this keeps the first 1245 bytes. Document
  // 101 balances by itself, which leaves the file ready for the ERP and makes the missing export
  // record the only cause of status 1.
  write_file(out, bytes.substr(0, 5 * 249));   // document 101 alone
  const PlemaRun r = report({"--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(json_field(r.out, "verdict_line"),
            "\"ready for the ERP; not reconciled: no recorded export left this file\"");
  EXPECT_EQ(json_field(r.out, "export"), "null");
}

}  // namespace plema_test

namespace plema_test {

TEST_P(PlemaReport, ExportWritesTheReportOfWhatItPublishedAndHistoryShowsIt) {
  balance_worked_example();
  PlemaRun r = run_plema(args({"--erase", "--report", page}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("plema export: report: ready for the ERP; reconciled with the payroll (" + page + ")"),
            std::string::npos)
      << r.err;
  EXPECT_NE(read_file(page).find("Export 1 has just published this file."), std::string::npos);
  const PlemaRun history = run_plema({"history", "--db", db, "--json"});
  // canonical() resolves the path on disk, so the page must exist by now; the history is expected
  // to hold that resolved path.
  EXPECT_EQ(json_field(history.out, "report"), "\"" + std::filesystem::canonical(page).string() + "\"")
      << history.out;
  // The page's name is checked before the export runs.
  std::filesystem::remove(out);
  // Names the export file itself as the report page. With the file removed beforehand, its absence
  // afterwards shows that no export ran.
  r = run_plema(args({"--erase", "--report", out}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out)) << "refused before the run";
}

TEST_P(PlemaReport, BatchWritesAPageForEachFileItPublished) {
  const std::string files = dir_.file("files"), pages = dir_.file("pages");
  std::filesystem::create_directory(files);
  std::filesystem::create_directory(pages);
  const PlemaRun r = run_plema({"batch", "--db", db, "--year", "2026", "--month", "3", "--voucher", "206",
                                "--voucher", "207", "--out-dir", files, "--report-dir", pages, "--erase",
                                "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* voucher : {"206", "207"}) {
    const std::string html = read_file(pages + "/202603-" + voucher + "-L.txt.html");
    // The text before the semicolon is left open, as voucher 206 holds the unbalanced document
    // 102: a batch job may end well with a file that is not loadable.
    EXPECT_NE(html.find("; reconciled with the payroll</p>"), std::string::npos) << voucher;
  }
  // Voucher 207: one debit of 5 in document 103, its own movement only.
  const Rows accounts = table_rows(read_file(pages + "/202603-207-L.txt.html"), "reconciliation-accounts");
  EXPECT_EQ(accounts, (Rows{{"5105060000", "1", "5", "1", "5.00", "0.00", "equal"}}));
}

}  // namespace plema_test

namespace plema_test {

// Rewrites the exported file by hand while the payroll stays as it was. A missing document gives 0
// - (-10) = 10.00 with a bound of 0.00, as no file line was rounded; a repeated one gives -10 - 0
// = -10.00 with the 0.50 of its one line, and matches no payroll document.
TEST_P(PlemaReport, ADocumentMissingOrTwiceInTheFileIsADifference) {
  export_example();
  const std::vector<std::string> lines = lines_of(out);   // 101: lines 1-5, 102: lines 6-7
  struct Case {
    const char* what;
    std::vector<std::string> file;
    Rows differences;
  } cases[] = {
      {"102 missing", {lines.begin(), lines.begin() + 5},
       {{"2", "102", "5105060000", "0", "0", "1", "-10.00", "10.00", "0.00"}}},
      {"102 twice", [&] {
         std::vector<std::string> twice = lines;
         twice.insert(twice.end(), lines.begin() + 5, lines.end());
         return twice;
       }(),
       {{"3", "(not in the payroll)", "5105060000", "1", "-10", "0", "0.00", "-10.00", "0.50"}}},
  };
  for (const Case& k : cases) {
    std::string bytes;
    for (const std::string& l : k.file) bytes += l + "\r\n";
    write_file(out, bytes);
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(json_field(r.out, "exact"), "false") << "the file is not the one the export left";
    EXPECT_EQ(json_field(r.out, "differences"), "1") << k.what << r.out;
    EXPECT_EQ(table_rows(read_file(page), "real-differences"), k.differences) << k.what;
  }
  export_example();   // the fixture's end checks the file
}

}  // namespace plema_test
