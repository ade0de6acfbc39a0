#include "hostapp/cli/support/cli_report_cases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/host_db.h"

namespace plema_test {

namespace {
std::string fmt_nit(int i) { return fmt::format("{:06}", i); }
}  // namespace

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

// The example's document 102 does not balance: the file may not be loaded,
// as plema verify judges it, and is still reconciled with the payroll.
TEST_P(PlemaReport, TheExampleIsReconciledWithThePayroll) {
  export_example();
  const PlemaRun r = report({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(json_field(r.out, "verdict_line"),
            "\"do not load: 1 error (1 document part does not balance); reconciled with the payroll\"")
      << r.out;
  EXPECT_EQ(json_field(r.out, "verdict"), "\"do not load\"");
  EXPECT_EQ(json_field(r.out, "exact"), "true");
  EXPECT_EQ(json_field(r.out, "movements"), "6") << "voucher 207 and month 04 are not the export's";
  EXPECT_EQ(json_field(r.out, "differences"), "0");
  const std::string html = read_file(page);
  // 5105060000: groups -80 and -20 and +30 in 101, -10 in 102; 5110100000
  // one group of 40 + 30. Whole pesos: no rounding.
  EXPECT_EQ(table_rows(html, "reconciliation-accounts"),
            (Rows{{"5105060000", "4", "30", "110", "-80", "4", "30.00", "110.00", "-80.00", "0.00", "0.00", "equal"},
                  {"5110100000", "1", "70", "0", "70", "2", "70.00", "0.00", "70.00", "0.00", "0.00", "equal"}}));
  // The movements' own totals: debits 30 + 40 + 30, credits 80 + 20 + 10.
  EXPECT_EQ(table_rows(html, "control-totals")[0], (std::vector<std::string>{"100.00", "110.00", "-10.00"}));
  const Rows documents = table_rows(html, "reconciliation-documents");
  ASSERT_EQ(documents.size(), 2u) << html;
  EXPECT_EQ(documents[0][1], "101");
  EXPECT_EQ(documents[0][2], "17") << "the header's reference";
  EXPECT_EQ(documents[0][3], "part 1 (lines 1-5)");
  EXPECT_EQ(documents[1][1], "102");
  EXPECT_EQ(documents[1][7], "-10.00");
  EXPECT_EQ(html.find("<svg"), std::string::npos) << "no chart without a difference to show";
}

TEST_P(PlemaReport, AMovementChangedAfterTheExportIsThatOneDifference) {
  export_example();
  db_->execute("UPDATE MCN SET VALOR = 45 WHERE NOMBRE = 'Horas extra'");
  const PlemaRun r = report();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "do not load: 1 error (1 document part does not balance); not reconciled: 1 difference with "
                   "the payroll\n");
  // The file has 70 of 5110100000 in document 101; the payroll now 75.
  const std::string html = read_file(page);
  EXPECT_EQ(table_rows(html, "real-differences"),
            (Rows{{"1", "101", "5110100000", "1", "70", "2", "75.00", "-5.00", "0.00", "-5.00"}}));
  // It opens to the two movements behind it.
  EXPECT_EQ(table_rows(html, "real-differences-movements"),
            (Rows{{"1", "101", "5110100000", "Horas extra", "800100", "C1", "DB", "45.00"},
                  {"1", "101", "5110100000", "Horas extra 2", "800100", "C1", "DB", "30.00"}}));
}

TEST_P(PlemaReport, RoundingIsComputedFromTheGroups) {
  // A detail line carries its group's net rounded to whole pesos (half away
  // from zero): the payroll's cents less that is the rounding, and any other
  // difference is real. Horas extra and Horas extra 2 (30) make one group of
  // 5110100000 in document 101; Auxilio is document 102's credit on
  // 5105060000.
  struct Case {
    const char* movement;
    const char* exported;   // its VALOR when exported
    const char* now;        // and when reported
    const char* account;
    int document;           // the difference's row: 101 or 102
    const char* payroll_net;
    const char* difference, *rounding;
    bool reconciled;
    int status;   // 0 only for a file that may be loaded and is reconciled
  } cases[] = {
      {"Horas extra", "40.4", "40.4", "5110100000", 101, "70.40", "-0.40", "-0.40", true, 0},   // 70.40 as 70
      // 70.29 is 70.28999... in floating point: rounded to cents, not cut.
      {"Horas extra", "40.29", "40.29", "5110100000", 101, "70.29", "-0.29", "-0.29", true, 0},
      // 70.50 as 71: document 101 then has debits 101 and credits 100 in
      // the file, which the ERP refuses.
      {"Horas extra", "40.5", "40.5", "5110100000", 101, "70.50", "0.50", "0.50", true, 1},
      // 71.40 must be written as 71: the file's 70 is a peso short.
      {"Horas extra", "40.4", "41.4", "5110100000", 101, "71.40", "-1.40", "-0.40", false, 1},
      // One movement of 4.35 (434.999... cents in floating point): the line
      // carries -4; document 102 does not balance with its debit of 10.
      {"Auxilio", "4.35", "4.35", "5105060000", 102, "-4.35", "0.35", "0.35", true, 1},
  };
  balance_worked_example();   // document 102 balances: only rounding can unbalance the file
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.movement) + " " + k.now);
    db_->execute(std::string("UPDATE MCN SET VALOR = ") + k.exported + " WHERE NOMBRE = '" + k.movement + "'");
    export_example();
    db_->execute(std::string("UPDATE MCN SET VALOR = ") + k.now + " WHERE NOMBRE = '" + k.movement + "'");
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(json_field(r.out, "reconciled"), k.reconciled ? "true" : "false") << r.out;
    EXPECT_EQ(json_field(r.out, "rounding"), "\"" + std::string(k.rounding) + "\"") << r.out;
    const Rows rounding = table_rows(read_file(page), "rounding-differences");
    const Rows real = table_rows(read_file(page), "real-differences");
    const Rows& listed = k.reconciled ? rounding : real;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ((k.reconciled ? real : rounding).size(), 0u);
    EXPECT_EQ(listed[0][1], std::to_string(k.document));
    EXPECT_EQ(listed[0][2], k.account);
    EXPECT_EQ(listed[0][6], k.payroll_net);
    EXPECT_EQ(listed[0][7], k.difference);
    EXPECT_EQ(listed[0][8], k.rounding);
    db_->execute(std::string("UPDATE MCN SET VALOR = ") +
                 (std::string(k.movement) == "Auxilio" ? "10" : "40") + " WHERE NOMBRE = '" + k.movement + "'");
  }
}

TEST_P(PlemaReport, AnAccountReconcilesAsTheFileShowsIt) {
  // The file holds an account's first ten characters, its blanks cut: the
  // payroll's account is compared the same way, not as stored.
  struct Case {
    const char* what;
    const char* update;
  } cases[] = {
      {"trailing blanks", "UPDATE MCN SET COD_CONTABLE = '5105060000  ' WHERE NOMBRE = 'Sueldo A'"},
      {"longer than ten characters", "UPDATE MCN SET COD_CONTABLE = '5110100000XY' WHERE NOMBRE LIKE 'Horas extra%'"},
  };
  balance_worked_example();
  for (const Case& k : cases) {
    db_->execute(k.update);
    export_example();
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, 0) << k.what << r.out;
    EXPECT_EQ(json_field(r.out, "differences"), "0") << k.what;
    const Rows accounts = table_rows(read_file(page), "reconciliation-accounts");
    ASSERT_EQ(accounts.size(), 2u) << k.what;
    EXPECT_EQ(accounts[0][0], "5105060000");
    EXPECT_EQ(accounts[1][0], "5110100000");
  }
}

TEST_P(PlemaReport, EachExportInAnAppendedFileIsReconciledWithItsOwnLines) {
  balance_worked_example();   // every part balances: the verdict tells the reconciliation
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* verdict_line;
    int status;
    const char* segments;   // first_line-last_line and whether an export left them, for each run of lines
    Rows earlier;           // the differences of the first run, when it is an earlier export's
  } cases[] = {
      {"the voucher twice",
       [&] {
         export_example();
         ASSERT_EQ(run_plema(args({"--append"})).status, 0);
       },
       "do not load: the file holds voucher 206 of 2026-03 more than once (lines 1-8 and lines 9-16); "
       "reconciled with the payroll",
       1, "1-8 export, 9-16 export", {}},
      {"another voucher before",
       [&] {
         ASSERT_EQ(run_plema(args({"--erase", "--voucher", "207"})).status, 0);
         ASSERT_EQ(run_plema(args({"--append"})).status, 0);
       },
       // Voucher 207's document 103 is one debit of 5: it does not balance.
       "do not load: 1 error (1 document part does not balance); reconciled with the payroll", 1, "1-2 export, 3-10 export",
       {}},
      {"another voucher before, changed since",
       [&] {
         ASSERT_EQ(run_plema(args({"--erase", "--voucher", "207"})).status, 0);
         ASSERT_EQ(run_plema(args({"--append"})).status, 0);
         db_->execute("UPDATE MCN SET VALOR = 6 WHERE NOMBRE = 'Otro comprobante'");
       },
       "do not load: 1 error (1 document part does not balance); not reconciled: lines 1-2 (voucher 207 of "
       "2026-03): 1 difference with the payroll",
       // Document 103 holds 5 in the file and 6 in the payroll now.
       1, "1-2 export, 3-10 export", {{"1", "103", "5105060000", "1", "5", "1", "6.00", "-1.00", "0.00", "-1.00"}}},
      {"lines no export left",
       [&] {
         std::string bytes;
         for (const std::string& l : kBalancedExample) bytes += l + "\r\n";
         write_file(out, bytes);
         ASSERT_EQ(run_plema(args({"--append"})).status, 0);
       },
       // The lines repeat the export's own: plema verify's warning.
       "ready, with 1 warning; not reconciled: lines 1-8: no recorded export left them", 1, "1-8 none, 9-16 export", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    out = dir_.file(std::string(k.what) + ".txt");   // a name no earlier case exported to
    k.make();
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(json_field(r.out, "verdict_line"), "\"" + std::string(k.verdict_line) + "\"") << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    std::string segments;
    for (const auto& s : j["segments"])
      segments += (segments.empty() ? "" : ", ") + std::to_string(s["first_line"].get<int>()) + "-" +
                  std::to_string(s["last_line"].get<int>()) + (s["export"].is_null() ? " none" : " export");
    EXPECT_EQ(segments, k.segments);
    EXPECT_EQ(table_rows(read_file(page), "real-differences-1"), k.earlier);
  }
}

TEST_P(PlemaReport, AFifoIsReadOnceForItsHashAndItsLines) {
  // The hash that names the export and the lines that are checked and
  // reconciled come from one reading: a pipe gives its bytes once.
  export_example();
  const std::string bytes = read_file(out);
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer = feed_fifo(fifo, bytes);
  const PlemaRun r = run_plema({"report", fifo, "--db", db, "--json"});
  writer.join();
  EXPECT_EQ(json_field(r.out, "exact"), "true") << r.out << r.err;
  EXPECT_EQ(json_field(r.out, "lines"), "7") << r.out;
  EXPECT_EQ(json_field(r.out, "movements"), "6") << r.out;
  EXPECT_EQ(json_field(r.out, "differences"), "0") << r.out;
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
    EXPECT_NE(html.find("; reconciled with the payroll</p>"), std::string::npos) << voucher;
  }
  // Voucher 207: one debit of 5 in document 103, its own movement only.
  const Rows accounts = table_rows(read_file(pages + "/202603-207-L.txt.html"), "reconciliation-accounts");
  EXPECT_EQ(accounts,
            (Rows{{"5105060000", "1", "5", "0", "5", "1", "5.00", "0.00", "5.00", "0.00", "0.00", "equal"}}));
}

}  // namespace plema_test

namespace plema_test {

TEST_P(PlemaReport, EachChangeToTheFileIsOneDifference) {
  export_example();
  const std::vector<std::string> lines = lines_of(out);   // 101: lines 1-5, 102: lines 6-7
  // The file with the amounts of some lines (from 1) replaced.
  auto edited = [&](std::vector<std::pair<std::size_t, const char*>> amounts) {
    std::vector<std::string> e = lines;
    for (const auto& [line, amount] : amounts) e[line - 1].replace(95, 11, amount);
    return e;
  };
  struct Case {
    const char* what;
    std::vector<std::string> file;
    const char* verdict_line;
    Rows differences;
    const char* chart;   // the title of the chart's one bar
  } cases[] = {
      // Payroll 102: one credit of 10 on 5105060000.
      {"102 missing", {lines.begin(), lines.begin() + 5},
       "ready for the ERP; not reconciled: 1 difference with the payroll",
       {{"2", "102", "missing in the file", "0", "0", "1", "-10.00", "10.00", "0.00", "10.00"}},
       "document 2: the file over the payroll by 10.00, under it by 0.00"},
      // 101's debits and credits cancel: a net of 0 over five movements.
      {"101 missing, 102 still itself", {lines.begin() + 5, lines.end()},
       "do not load: 1 error (1 document part does not balance); not reconciled: 1 difference with the payroll",
       {{"1", "101", "missing in the file", "0", "0", "5", "0.00", "0.00", "0.00", "0.00"}},
       "document 1: the file over the payroll by 70.00, under it by 70.00"},
      {"102 twice",
       [&] {
         std::vector<std::string> twice = lines;
         twice.insert(twice.end(), lines.begin() + 5, lines.end());
         return twice;
       }(),
       "do not load: 2 errors (2 document parts do not balance), the file holds 1 document of voucher 206 more "
       "than once (first again at line 8)",
       {{"3", "(not in the payroll)", "again in the file", "1", "-10", "0", "0.00", "-10.00", "0.00", "-10.00"}},
       "document 3: the file over the payroll by 0.00, under it by 10.00"},
      // -80 made -85 and 70 made 75: 101 still balances; no cents to round.
      {"edited by hand", edited({{2, "-0000000085"}, {5, "00000000075"}}),
       "do not load: 1 error (1 document part does not balance); not reconciled: 2 differences with the payroll",
       {{"1", "101", "5105060000", "3", "-75", "3", "-70.00", "-5.00", "0.00", "-5.00"},
        {"1", "101", "5110100000", "1", "75", "2", "70.00", "5.00", "0.00", "5.00"}},
       // The two cancel in the document's net; the chart shows both.
       "document 1: the file over the payroll by 5.00, under it by 5.00"},
  };
  for (const Case& k : cases) {
    std::string bytes;
    for (const std::string& l : k.file) bytes += l + "\r\n";
    write_file(out, bytes);
    const PlemaRun r = report({"--json"});
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(json_field(r.out, "exact"), "false") << "the file is not the one the export left";
    EXPECT_EQ(json_field(r.out, "verdict_line"), "\"" + std::string(k.verdict_line) + "\"") << k.what;
    EXPECT_EQ(table_rows(read_file(page), "real-differences"), k.differences) << k.what;
    std::smatch title;
    const std::string html = read_file(page);
    ASSERT_TRUE(std::regex_search(html, title, std::regex("<svg[^>]*>[\\s\\S]*?<title>([^<]*)</title>"))) << k.what;
    EXPECT_EQ(title[1], k.chart) << k.what;
  }
  export_example();   // the fixture's end checks the file
}

TEST_P(PlemaReport, ASplitWhoseBalanceRoundsToZeroIsOneDocument) {
  // Document 100 of 902 groups: 0.30 on the first, 0 on the others. After
  // the 901st the part's open balance is 0.30: the balancing lines carry 0
  // pesos, and the continuation holds the 902nd group.
  balance_worked_example();
  std::vector<Row> rows;
  for (int i = 1; i <= 902; ++i)
    rows.push_back({"206", "100", "5105060000", "Split", "16", fmt_nit(i), "T", "C1", "C1", "DB",
                    i == 1 ? "0.3" : "0", "2026", "03", "01"});
  insert_rows(*db_, "MCN",
              {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT", "TERCERO", "COSTO", "CCOSTO",
               "TIPO", "VALOR", "ANO_N", "MES_N", "PERIODO_N"},
              rows);
  export_example();
  ASSERT_EQ(lines_of(out).size(), 1u + 901 + 1 + 1 + 1 + 1 + 8);
  const PlemaRun verified = run_plema({"verify", out, "--json"});
  EXPECT_EQ(json_field(verified.out, "documents"), "3") << verified.out;
  const PlemaRun r = report({"--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(json_field(r.out, "verdict_line"), "\"ready for the ERP; reconciled with the payroll\"");
  EXPECT_EQ(json_field(r.out, "differences"), "0");
  // The one rounding: the group of 0.30 written as 0.
  EXPECT_EQ(json_field(r.out, "rounding"), "\"-0.30\"");
}

}  // namespace plema_test
