// plema report on SQLite files: the reconciliation cases, and the page as
// people see it, opened in a real browser (headless chromium): the verdict,
// the totals and the reconciliation read back from the DOM, no console
// error, a screenshot kept in the build folder.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "hostapp/cli/support/cli_report_cases.h"
#include "hostapp/cli/support/demo_export.h"
#include "support/browser.h"

namespace plema_test {
namespace {

// Cases registered on PlemaReport run here with a SQLite database as their parameter. A derived
// fixture's tests are a suite of their own to GoogleTest and need the second instantiation below.
INSTANTIATE_TEST_SUITE_P(SQLite, PlemaReport, ::testing::Values(sqlite_database()));

// Adds two things to the shared fixture: reading the page back through a browser, and input files
// made by hand rather than by an export.
class PlemaReportSqlite : public PlemaReport {
 protected:
  // The page in the browser, its screenshot kept as NAME.png.
  BrowserPage browse(const std::string& name) {
    // The screenshots go beside the binaries' folder and not into the test's temporary one. The
    // name must differ between tests, since the same name means the same file.
    const std::filesystem::path shots = std::filesystem::path(PLEMA_BIN_DIR).parent_path() / "report-screenshots";
    std::filesystem::create_directories(shots);
    BrowserPage p = open_in_browser(page, (shots / (name + ".png")).string());
    // EXPECT and not ASSERT: a GoogleTest ASSERT can't be used in a function that returns a value.
    // Callers check `opened` themselves.
    EXPECT_EQ(p.console, "") << "the page must render without console messages";
    return p;
  }
  // A file of the worked example's lines, written by hand.
  void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    // Each line, the last one too, gets its CR LF here, so callers pass lines without an ending.
    for (const std::string& l : lines) bytes += l + "\r\n";
    write_file(path, bytes);
  }
};
INSTANTIATE_TEST_SUITE_P(SQLite, PlemaReportSqlite, ::testing::Values(sqlite_database()));

using Rows = std::vector<std::vector<std::string>>;

TEST_P(PlemaReportSqlite, TheBrowserShowsTheVerdictTotalsAndReconciliation) {
  if (!have_browser()) GTEST_SKIP() << "no chromium (scripts/install-deps.sh test installs it)";
  export_example();
  ASSERT_EQ(report().status, 1) << "document 102 does not balance: the file is not loadable";
  const BrowserPage p = browse("reconciled");
  ASSERT_TRUE(p.opened) << p.log;
  EXPECT_NE(p.dom.find("id=\"verdict\">do not load: 1 error (1 document part does not balance); reconciled with "
                       "the payroll</p>"),
            std::string::npos);
  // Debits 30 and credits 80 + 20 + 10 on 5105060000, one debit of 70 on
  // 5110100000; every line on cost centre C1, of kind G.
  EXPECT_EQ(table_rows(p.dom, "accounts"), (Rows{{"5105060000", "4", "30", "110", "-80"},
                                                  {"5110100000", "1", "70", "0", "70"}}));
  EXPECT_EQ(table_rows(p.dom, "cost-objects"), (Rows{{"cost centre (expense)", "C1", "5", "100", "110", "-10"}}));
  EXPECT_EQ(table_rows(p.dom, "reconciliation-accounts"),
            (Rows{{"5105060000", "4", "30", "110", "-80", "4", "30.00", "110.00", "-80.00", "0.00", "0.00", "equal"},
                  {"5110100000", "1", "70", "0", "70", "2", "70.00", "0.00", "70.00", "0.00", "0.00", "equal"}}));
  EXPECT_EQ(p.dom.find("<script"), std::string::npos) << "the page needs no script";
  EXPECT_NE(p.dom.find("<footer>Made by plema 0.1 "), std::string::npos);
  EXPECT_NE(p.dom.find("<th>prepared by</th>"), std::string::npos);
}

TEST_P(PlemaReportSqlite, TheBrowserShowsAChangedMovementAsItsOneDifference) {
  if (!have_browser()) GTEST_SKIP() << "no chromium (scripts/install-deps.sh test installs it)";
  export_example();
  db_->execute("UPDATE MCN SET VALOR = 35 WHERE NOMBRE = 'Sueldo A'");
  ASSERT_EQ(report().status, 1);
  const BrowserPage p = browse("difference");
  ASSERT_TRUE(p.opened) << p.log;
  EXPECT_NE(p.dom.find("do not load: 1 error (1 document part does not balance); not reconciled: 1 difference "
                       "with the payroll"),
            std::string::npos);
  // 5105060000 of document 101: -80 in the file, -80 - 20 + 35 in the payroll.
  EXPECT_EQ(table_rows(p.dom, "real-differences"),
            (Rows{{"1", "101", "5105060000", "3", "-70", "3", "-65.00", "-5.00", "0.00", "-5.00"}}));
  const Rows documents = table_rows(p.dom, "reconciliation-documents");
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0][10], "difference");
  EXPECT_EQ(documents[1][10], "equal");
}

TEST_P(PlemaReportSqlite, AHostileNameStaysText) {
  balance_worked_example();
  db_->execute("UPDATE MCN SET CCOSTO = '<script>', DOCUMENTO = '<b>1</b>' WHERE DOCUMENTO = '101'");
  db_->execute("INSERT INTO CCO (COSTO, TIPO, DIVISION) VALUES ('<script>', 'G', 'D1')");
  // A right-to-left override (U+202E) would show "12345" as "54321": it is
  // shown escaped, in the page and in the JSON, in a document number and in
  // the file's name.
  db_->execute("UPDATE MCN SET DOCUMENTO = '\u202E12345' WHERE DOCUMENTO = '102'");
  out = dir_.file("close\u202Etxt.html");
  export_example();
  const PlemaRun r = report({"--json"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string html = read_file(page);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>1"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;1&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("\u202E"), std::string::npos) << "the override itself";
  EXPECT_NE(html.find("<td>\\u202E12345</td>"), std::string::npos);
  EXPECT_NE(html.find("close\\u202Etxt.html"), std::string::npos);
  EXPECT_EQ(r.out.find("\\u202e"), std::string::npos) << "JSON that a reader would decode to the override";
  EXPECT_NE(r.out.find("close\\\\u202Etxt.html"), std::string::npos) << r.out;
  if (!have_browser()) GTEST_SKIP() << "no chromium to read the page back";
  const BrowserPage p = browse("hostile");
  ASSERT_TRUE(p.opened) << p.log;
  EXPECT_EQ(p.dom.find("<script"), std::string::npos);
  const Rows objects = table_rows(p.dom, "cost-objects");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0][1], "&lt;script&gt;");
}

TEST_P(PlemaReportSqlite, NumbersAreWrittenAsTheLocaleWritesThem) {
  // 1,234.50 + 30 make the group of 1,264.50 in document 101, written as
  // 1,265; document 102's debit of 10 on the same account makes 1,275.
  balance_worked_example();
  db_->execute("UPDATE MCN SET VALOR = 1234.5 WHERE NOMBRE = 'Horas extra'");
  export_example();
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<std::string> account;   // 5110100000: lines, debits, credits, net, ..., payroll net, ..., rounding
  } cases[] = {
      {"English by default", {}, {},
       {"5110100000", "2", "1,275", "0", "1,275", "3", "1,274.50", "0.00", "1,274.50", "0.50", "0.50", "rounding"}},
      {"es-CO asked", {"--locale", "es-CO"}, {},
       {"5110100000", "2", "1.275", "0", "1.275", "3", "1.274,50", "0,00", "1.274,50", "0,50", "0,50", "rounding"}},
      {"es-CO from LC_NUMERIC", {}, {{"LC_NUMERIC", "es_CO.UTF-8"}},
       {"5110100000", "2", "1.275", "0", "1.275", "3", "1.274,50", "0,00", "1.274,50", "0,50", "0,50", "rounding"}},
      {"LC_ALL over LC_NUMERIC", {}, {{"LC_ALL", "C"}, {"LC_NUMERIC", "es_CO.UTF-8"}},
       {"5110100000", "2", "1,275", "0", "1,275", "3", "1,274.50", "0.00", "1,274.50", "0.50", "0.50", "rounding"}},
  };
  for (const Case& k : cases) {
    for (const auto& [name, value] : k.environment) ::setenv(name, value, 1);
    const PlemaRun r = report(k.extra);
    for (const auto& [name, value] : k.environment) ::unsetenv(name);
    EXPECT_EQ(r.status, 1) << k.what << r.err;   // 101's debits are now 1,295, its credits 100
    const Rows accounts = table_rows(read_file(page), "reconciliation-accounts");
    ASSERT_EQ(accounts.size(), 2u) << k.what;
    EXPECT_EQ(accounts[1], k.account) << k.what;
  }
  const PlemaRun unknown = report({"--locale", "xx-YY"});
  EXPECT_EQ(unknown.status, 2) << unknown.err;
  EXPECT_NE(unknown.err.find("es-CO"), std::string::npos) << unknown.err;
}

TEST_P(PlemaReportSqlite, AFileThatIsNoInterfaceFileGetsAPageSayingSo) {
  const std::string text = dir_.file("notes.txt");
  write_file(text, "minutes of the close meeting\nnothing for the ERP\n");
  const PlemaRun r = run_plema({"report", text, "--html", page});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "do not load: not an interface file (no line of it is a header or a detail line)\n");
  EXPECT_NE(read_file(page).find("This file is not an interface file"), std::string::npos);
}

TEST_P(PlemaReportSqlite, AProblemLinksToItsPart) {
  std::vector<std::string> lines = kWorkedExample;
  lines[6].replace(83, 2, "99");   // the posting code of document 102's detail
  const std::string broken = dir_.file("broken.txt");
  write_lines(broken, lines);
  const PlemaRun r = run_plema({"report", broken, "--html", page, "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(json_field(r.out, "verdict_line"), "\"do not load: 1 error\"");
  const Rows problems = table_rows(read_file(page), "problems-table");
  ASSERT_GE(problems.size(), 1u);
  EXPECT_EQ(problems[0][0], "7");
  EXPECT_EQ(problems[0][1], "84");
  EXPECT_EQ(problems[0][4], "part 2");
  EXPECT_NE(read_file(page).find("<a href=\"#part-2\">part 2</a>"), std::string::npos);
  EXPECT_NE(read_file(page).find("<tr id=\"part-2\""), std::string::npos);
}

TEST_P(PlemaReportSqlite, ALongTableFoldsBetweenItsEndsAndKeepsItsProblems) {
  // 25 balanced parts (document 101), but the 13th is document 102, which
  // does not balance.
  std::vector<std::string> lines;
  // Counts from 1 so that i is the part number. The example's first five lines are document 101,
  // the rest document 102.
  for (int i = 1; i <= 25; ++i) {
    if (i == 13) {
      lines.insert(lines.end(), kWorkedExample.begin() + 5, kWorkedExample.end());
    } else {
      lines.insert(lines.end(), kWorkedExample.begin(), kWorkedExample.begin() + 5);
    }
  }
  const std::string file = dir_.file("long.txt");
  write_lines(file, lines);
  EXPECT_EQ(run_plema({"report", file, "--html", page}).status, 1) << "part 13 does not balance";
  const std::string html = read_file(page);
  // Which parts stand inside a folded run.
  auto folded = [&](int part) {
    const std::size_t at = html.find("<tr id=\"part-" + std::to_string(part) + "\"");
    EXPECT_NE(at, std::string::npos) << "part " << part << " was dropped";
    // A row is folded when the nearest tag before it opens a fold. For part 13 that tag is the
    // </details> of the run 11 to 12, so it stands outside; for part 14 it is a new <details>.
    const std::size_t open = html.rfind("<details>", at), close = html.rfind("</details>", at);
    return open != std::string::npos && (close == std::string::npos || close < open);
  };
  // Ten rows stay open at each end, which leaves 11 to 15 in the middle; the problem in 13 cuts
  // that run in two.
  for (int part : {1, 10, 13, 16, 25}) EXPECT_FALSE(folded(part)) << part;
  for (int part : {11, 12, 14, 15}) EXPECT_TRUE(folded(part)) << part;
  EXPECT_NE(html.find("<summary>2 rows folded: 11 to 12"), std::string::npos);
  EXPECT_NE(html.find("<summary>2 rows folded: 14 to 15"), std::string::npos);
}

TEST_P(PlemaReportSqlite, APageNeverReplacesTheInterfaceFile) {
  balance_worked_example();   // a page that says ready and reconciled: status 0
  export_example();
  const std::string before = read_file(out);
  PlemaRun r = run_plema({"report", out, "--html", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is the interface file"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), before);
  // A link at the page's name is followed as for an interface file: the
  // page replaces the file it leads to, and the link stays; a link that
  // leads to the interface file is refused like the file's own name.
  const std::string target = dir_.file("target.html");
  write_file(target, "old page");
  std::filesystem::create_symlink(target, page);
  ASSERT_EQ(report().status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(page));
  EXPECT_NE(read_file(target).find("<!DOCTYPE html>"), std::string::npos);
  const std::string to_out = dir_.file("to-out.html");
  std::filesystem::create_symlink(out, to_out);
  r = run_plema({"report", out, "--html", to_out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is the interface file"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), before);
}

// The page is written as the interface file is: a device in place, never
// replaced by a regular file (a device that takes no byte is a failure,
// and stays the device); a rewritten page keeps the user's own mode; a
// name of the output's temporary file is refused.
TEST_P(PlemaReportSqlite, APageIsWrittenAsTheInterfaceFileIs) {
  balance_worked_example();   // a page that says ready and reconciled: status 0
  export_example();
  const struct {
    std::string name;
    int status;
    const char* says;
  } devices[] = {{"/dev/null", 0, ""}, {"/dev/full", 1, "cannot write the page /dev/full: No space left on device"}};
  for (const auto& d : devices) {
    SCOPED_TRACE(d.name);
    const PlemaRun r = run_plema({"report", out, "--db", db, "--html", d.name});
    EXPECT_EQ(r.status, d.status) << r.err;
    EXPECT_NE(r.err.find(d.says), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file(d.name)) << "the device node was replaced";
  }
  write_file(page, "old page");
  ASSERT_EQ(chmod(page.c_str(), 0600), 0);
  ASSERT_EQ(report().status, 0);
  struct stat st {};
  ASSERT_EQ(stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777u, 0600u);
  const std::filesystem::path o(out);
  const std::string temporary = (o.parent_path() / ("." + o.filename().string() + ".plema-tmp")).string();
  const PlemaRun r = run_plema({"report", out, "--html", temporary});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is named like the temporary file of an export"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(PlemaReportDemo, TheDemoIsReconciledAndItsSplitShowsBothBalancingLines) {
  TempDir dir;
  const std::string db = dir.file("demo.db"), out = dir.file("demo.txt"), page = dir.file("demo.html");
  // The demo makes its own database, so this test takes no database parameter. Its rows must be
  // enough to split a document, or the ASSERT on `closes` fails.
  const DemoAndExport d = demo_and_export({"demo", "--db", db, "--rows", "5000"}, out);
  ASSERT_EQ(d.exported.status, 0) << d.exported.err;
  const PlemaRun r = run_plema({"report", out, "--db", db, "--html", page, "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(json_field(r.out, "verdict_line"), "\"ready for the ERP; reconciled with the payroll\"");
  // The document split past 900 lines: its first part closes with the
  // amount its continuation opens with, of the opposite sign.
  std::string closes, opens;
  for (const auto& row : table_rows(read_file(page), "parts-table")) {
    // The tenth cell holds the balancing note; 7 and 6 are the lengths of "closes " and "opens ",
    // which leaves the signed amount.
    if (row[9].rfind("closes ", 0) == 0) closes = row[9].substr(7);
    if (row[9].rfind("opens ", 0) == 0) opens = row[9].substr(6);
  }
  ASSERT_FALSE(closes.empty());
  // The sign is turned on the text: "-1450" must open as "1450", and "1450" as "-1450". The ASSERT
  // above keeps closes[0] off an empty string.
  EXPECT_EQ(opens, closes[0] == '-' ? closes.substr(1) : "-" + closes);
}

// What breaks the layout of the page's tables: a row whose cells (their
// column spans added) do not fill the columns of its table, as its column
// group or its first row gives them. Nested tables (a folded run) are
// tables of their own.
std::vector<std::string> table_structure_faults(const std::string& html) {
  struct Table {
    std::string id;
    int columns = 0, cols = 0, cells = 0, row = 0;
    bool in_colgroup = false;
  };
  std::vector<Table> open;
  std::vector<std::string> faults;
  static const std::regex tag(R"(<(/?)(table|colgroup|col|tr|td|th)\b([^>]*)>)"),
      colspan(R"(colspan="(\d+)\")"), id(R"(id="([^"]*)\")");
  for (auto m = std::sregex_iterator(html.begin(), html.end(), tag); m != std::sregex_iterator(); ++m) {
    const bool closing = (*m)[1] == "/";
    const std::string name = (*m)[2], attributes = (*m)[3];
    if (name == "table" && !closing) {
      std::smatch i;
      open.push_back({std::regex_search(attributes, i, id) ? i[1].str() : "(inner)"});
      continue;
    }
    if (open.empty()) continue;
    Table& t = open.back();
    if (name == "table") {
      open.pop_back();
    } else if (name == "colgroup") {
      t.in_colgroup = !closing;
      if (closing) t.columns = t.cols;
    } else if (name == "col") {
      ++t.cols;
    } else if (name == "tr" && !closing) {
      t.cells = 0;
    } else if (name == "tr") {
      ++t.row;
      if (t.columns == 0) t.columns = t.cells;
      if (t.cells != t.columns)
        faults.push_back(t.id + " row " + std::to_string(t.row) + ": " + std::to_string(t.cells) + " columns of " +
                         std::to_string(t.columns));
    } else if (!closing) {   // td, th
      std::smatch span;
      t.cells += std::regex_search(attributes, span, colspan) ? std::stoi(span[1]) : 1;
    }
  }
  return faults;
}

// The page with a script that opens every folded run and writes, into the
// body's data-measure attribute, for the first row of each folded table:
// whether each column stands under its header at its width, and how
// many lines the text of its second column (the document, the line)
// takes; and how many headings of the page run out of their cells.
std::string measured_copy(const std::string& page, const std::string& copy) {
  std::string html = read_file(page);
  const std::string script = R"(<script>
for (const d of document.querySelectorAll('details')) d.open = true;
const out = [];
for (const id of ['reconciliation-documents', 'parts-table']) {
  const t = document.getElementById(id);
  const head = t.tHead.rows[0].cells, row = t.querySelector('tbody.fold table.inner').rows[0];
  let offset = 0, width = 0;
  for (let i = 0; i < head.length; ++i) {
    const h = head[i].getBoundingClientRect(), c = row.cells[i].getBoundingClientRect();
    offset = Math.max(offset, Math.abs(h.left - c.left));
    width = Math.max(width, Math.abs(h.width - c.width));
  }
  const range = document.createRange();
  range.selectNodeContents(row.cells[1]);
  // A pixel is the collapsed border between the folded run and its table.
  out.push(id + ' cells ' + row.cells.length + ' of ' + head.length +
           (offset <= 1 && width <= 1 ? ' aligned' : ' off by ' + Math.max(offset, width) + ' px') +
           ' lines ' + range.getClientRects().length);
}
// A heading wraps between its words only: none runs out of its cell.
const cut = [...document.querySelectorAll('th')].filter(th => th.scrollWidth > th.clientWidth + 1);
out.push(cut.length + ' headings cut' + cut.map(th => ' ' + th.textContent).join(''));
document.body.setAttribute('data-measure', out.join('; '));
</script>)";
  html.insert(html.rfind("</body>"), script);
  write_file(copy, html);
  return copy;
}

TEST(PlemaReportLong, ALongTableKeepsItsColumnsAtAnySize) {
  // 20,000 movements in 49 documents: both long tables fold.
  TempDir dir;
  const std::string db = dir.file("demo.db"), out = dir.file("demo.txt"), page = dir.file("demo.html");
  const DemoAndExport d = demo_and_export({"demo", "--db", db, "--rows", "20000"}, out);
  ASSERT_EQ(d.exported.status, 0) << d.exported.err;
  ASSERT_EQ(run_plema({"report", out, "--db", db, "--html", page}).status, 0);
  const std::string html = read_file(page);
  ASSERT_NE(html.find("tbody class=\"fold\""), std::string::npos) << "the tables fold";
  EXPECT_EQ(table_structure_faults(html), std::vector<std::string>{});
  if (!have_browser()) GTEST_SKIP() << "no chromium (scripts/install-deps.sh test installs it)";
  const std::filesystem::path shots = std::filesystem::path(PLEMA_BIN_DIR).parent_path() / "report-screenshots";
  std::filesystem::create_directories(shots);
  const std::string copy = measured_copy(page, dir.file("measured.html"));
  // The folded rows' columns stand under their headers, and a document
  // number or a line number stays on one line, at a laptop's width and at a
  // narrow window's.
  for (const int width : {1200, 700}) {
    SCOPED_TRACE(width);
    const BrowserPage p =
        open_in_browser(copy, (shots / ("long-" + std::to_string(width) + ".png")).string(), width, 1600);
    ASSERT_TRUE(p.opened) << p.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(p.dom, m, std::regex("data-measure=\"([^\"]*)\""))) << p.dom.substr(0, 2000);
    EXPECT_EQ(m[1].str(), "reconciliation-documents cells 11 of 11 aligned lines 1; "
                          "parts-table cells 11 of 11 aligned lines 1; 0 headings cut");
  }
}

TEST_P(PlemaReportSqlite, JsonSpeaksForAFailureToo) {
  const PlemaRun r = run_plema({"report", dir_.file("none.txt"), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(json_field(r.out, "outcome"), "\"failed\"") << r.out;
  EXPECT_NE(json_field(r.out, "message").find("cannot read"), std::string::npos) << r.out;
  // Neither --html nor --json is given: a usage error has status 2, apart from the 1 of a file
  // that can't be read.
  const PlemaRun usage = run_plema({"report", out});
  EXPECT_EQ(usage.status, 2) << usage.err;
}

}  // namespace
}  // namespace plema_test
