/*
 * Runs plema export through run_plema against a small host database and checks the exit status,
 * the messages and the bytes of the output file. SetUp fills a fresh database for each test, and
 * the expected lines are built here from the same values by header() and detail(), so a change to
 * an inserted row must be matched in the worked examples. Tests reach the database through db_
 * when they need to change settings or periods between runs. The runs write to the shared path
 * out, and TearDown verifies whatever file is left there. Exporting appends by default, so a test
 * that runs more than once passes --erase to start the file again.
 */
#include "hostapp/cli/support/cli_export_cases.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "hostapp/verify/verify.h"

namespace plema_test {

// GoogleTest reports a parameterized suite that nobody instantiates as a failure; this lets a
// program link these cases without choosing a database for them.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlemaExport);

namespace {

// Sets the exact width both ways: a short value is filled with blanks and a long one is cut, so a
// column after it never shifts. The width counts bytes, which is why accented letters in expected
// lines must be single bytes.
std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// A header line of document class LQ on 31.03.2026 for company 1000.
std::string header(const std::string& dctcmp) {
  // The date is the FECHA that SetUp gives the period, and the 1000 after the class is the stored
  // IDSEDE setting. The pieces fill 82 columns, and the last 165 blanks bring the line to 247.
  std::string date = "31.03.2026";
  return "H" + date + "LQ" + "1000" + date + "COP  " + pad("", 9) + pad(dctcmp, 16) +
         pad("Prestaciones Sociales", 25) + pad("", 165);
}

// A detail line of cost centre C1 (kind G, division D1).
std::string detail(const std::string& code, const std::string& account, const std::string& amount,
                   const std::string& nombre) {
  // The 82 leading blanks cover the columns a header line uses, so D stands in column 83. The
  // amount must come as 11 characters, sign included (-0000000080 or 00000000030), because it is
  // not padded here; the whole line is then 247 columns, like a header.
  return pad("", 82) + "D" + code + pad(account, 10) + amount + ".00" + "D1  " + "  " +
         pad("", 24) + pad("C1", 10) + pad("", 10) + pad("", 10) + pad("", 12) + pad("", 12) +
         pad("", 4) + pad(nombre, 50);
}

}  // namespace

// When no server is available the skip leaves SetUp with db_ still null; GoogleTest then passes
// over the test body but still calls TearDown, which copes with that.
void PlemaExport::SetUp() {
  database_ = GetParam().make();
  if (!database_) GTEST_SKIP() << GetParam().name << ": no database server to test on";
  db = database_->db();
  db_ = create_host_database(db);
  insert_rows(*db_, "VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}, {"IDSEDE", "1000"}});
  // Only March 2026 has a period row. The April movement inserted below therefore belongs to a
  // month that has no period, which PeriodNotFoundSaysWhichPeriodAndCompany relies on.
  insert_rows(*db_, "CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "03", "2026-03-31"}});
  insert_rows(*db_, "CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "D1"}});
  // Six movements of one voucher and period: K1 = 5105060000 sorts before
  // K2 = 5110100000, the type CR before DB, third party A = 800100 before
  // B = 800200. And one movement of another voucher, one of another month.
  std::vector<std::string> columns{"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE",
                                   "DCTCMP",      "NIT",       "TERCERO",      "COSTO",
                                   "CCOSTO",      "TIPO",      "VALOR",        "ANO_N",
                                   "MES_N",       "PERIODO_N"};
  // Fills the columns that are the same in each movement (third party, cost centre, year, period),
  // so the rows below show only what decides grouping and order. The month is March unless given.
  auto row = [](const char* voucher, const char* doc, const char* account, const char* nombre,
                const char* dctcmp, const char* nit, const char* tipo, const char* valor,
                const char* month = "03") -> Row {
    return {voucher, doc, account, nombre, dctcmp, nit, "T", "C1", "C1", tipo, valor, "2026",
            month, "01"};
  };
  // The two 5110100000 debits of document 101, 40 and 30, share account, type and NIT and come out
  // as one line of 70 under the first one's name. The credits of 80 and 20 differ in NIT and stay
  // apart. The 207 and April rows must not appear in the worked example.
  insert_rows(*db_, "MCN", columns,
              {row("206", "101", "5105060000", "Sueldo básico", "17", "800100", "CR", "80"),
               row("206", "101", "5105060000", "Sueldo B", "17", "800200", "CR", "20"),
               row("206", "101", "5105060000", "Sueldo A", "17", "800100", "DB", "30"),
               row("206", "101", "5110100000", "Horas extra", "17", "800100", "DB", "40"),
               row("206", "101", "5110100000", "Horas extra 2", "17", "800100", "DB", "30"),
               row("206", "102", "5105060000", "Auxilio", "18", "800100", "CR", "10"),
               row("207", "103", "5105060000", "Otro comprobante", "19", "800100", "DB", "5"),
               row("206", "104", "5105060000", "Otro mes", "20", "800100", "DB", "7", "04")});
}

// This also runs after a skipped or failed test. A file with the worked example has to pass
// although its document 18 sums to -10, so the check does not demand that each document balances.
void PlemaExport::TearDown() {
  // Whatever the runs left in the output file verifies as sound.
  if (std::filesystem::is_regular_file(out)) {
    const auto report = hostapp::verify_file(out);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->sound()) << hostapp::report_text(*report);
  }
  // The connection is let go before the object that stands for the database it is connected to.
  db_.reset();
  database_.reset();
}

// The extra options follow the fixed ones. A test that needs another --out or --month builds its
// own list instead of giving the option twice.
std::vector<std::string> PlemaExport::args(std::vector<std::string> extra) const {
  std::vector<std::string> a{"export", "--db", db, "--year", "2026", "--month", "3", "--out", out};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// For queries that give a single number, such as COUNT(*). The value is read as a double, which is
// exact for counts of this size.
long PlemaExport::count(const std::string& sql) {
  auto rows = db_->query(sql);
  EXPECT_EQ(rows->next(), hostapp::Rows::Step::Row);
  return static_cast<long>(rows->real(0));
}

// Credits carry code 51 and a negative amount, debits code 41 and a positive one. Document 17 sums
// to zero (-80 - 20 + 30 + 70), while document 18 has only its -10. The \xE1 is one byte for the
// accented letter; the s after it is no hex digit, so the escape ends there.
const std::vector<std::string> kWorkedExample = {
    header("      17"),
    detail("51", "5105060000", "-0000000080", "Sueldo b\xE1sico"),
    detail("51", "5105060000", "-0000000020", "Sueldo B"),
    detail("41", "5105060000", "00000000030", "Sueldo A"),
    detail("41", "5110100000", "00000000070", "Horas extra"),
    header("      18"),
    detail("51", "5105060000", "-0000000010", "Auxilio"),
};

// Copies kWorkedExample while being initialised, so it must stay below it in this file: objects at
// namespace scope are initialised in the order of their definitions.
const std::vector<std::string> kBalancedExample = [] {
  std::vector<std::string> lines = kWorkedExample;
  lines.push_back(detail("41", "5110100000", "00000000010", "Auxilio compensado"));
  return lines;
}();

// Adds a debit of 10 to document 102, so that its sum becomes -10 + 10 = 0. Call it before the
// run; the output is then kBalancedExample, with the new line last because its account sorts after
// 5105060000.
void PlemaExport::balance_worked_example() {
  insert_rows(*db_, "MCN",
              {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE", "DCTCMP", "NIT", "TERCERO", "COSTO",
               "CCOSTO", "TIPO", "VALOR", "ANO_N", "MES_N", "PERIODO_N"},
              {{"206", "102", "5110100000", "Auxilio compensado", "18", "800100", "T", "C1", "C1", "DB",
                "10", "2026", "03", "01"}});
}

TEST_P(PlemaExport, WorkedExampleGivesItsSevenLines) {
  PlemaRun r = run_plema(args({"--erase"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind(kFinishedLine, 0), 0u) << r.err;   // not a terminal: no progress bar
  EXPECT_EQ(lines_of(out), kWorkedExample);
  // Each line takes 249 bytes in the file: the 247 columns and a two-byte line end. lines_of
  // cannot show that, so the size is checked too.
  EXPECT_EQ(read_file(out).size(), 7u * 249);
}

TEST_P(PlemaExport, AppendAddsToTheFileAndEraseStartsItAgain) {
  ASSERT_EQ(run_plema(args()).status, 0);   // --append is the default; no file yet
  ASSERT_EQ(run_plema(args({"--append"})).status, 0);
  EXPECT_EQ(lines_of(out).size(), 14u);
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  EXPECT_EQ(lines_of(out), kWorkedExample);
}

// Company 02 gets a period with another date, which shows that the header's date follows the
// chosen company. The site fills exactly four columns: SEDE9 is cut to SEDE and 77 is padded with
// two blanks. The type is also taken in lower case.
TEST_P(PlemaExport, TypeCompanyAndSiteReachTheHeader) {
  insert_rows(*db_, "CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"02", "2026", "03", "2026-03-05"}});
  struct Case {
    std::vector<std::string> extra;
    std::string columns_1_to_17;
    std::string text;
  } cases[] = {
      {{"--type", "N"}, "H31.03.2026NM1000", "Nomina Periodo 101       "},
      {{"--type", "p"}, "H31.03.2026PO1000", "Provisiones              "},
      {{"--company", "02", "--site", "SEDE9"}, "H05.03.2026LQSEDE", "Prestaciones Sociales    "},
      {{"--set", "IDSEDE=77"}, "H31.03.2026LQ77  ", "Prestaciones Sociales    "},
  };
  for (const Case& k : cases) {
    std::vector<std::string> extra = k.extra;
    extra.push_back("--erase");
    PlemaRun r = run_plema(args(extra));
    ASSERT_EQ(r.status, 0) << k.extra[1] << r.err;
    auto lines = lines_of(out);
    // Stops the test here if the count is wrong, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].substr(0, 17), k.columns_1_to_17) << k.extra[1];
    EXPECT_EQ(lines[0].substr(57, 25), k.text) << k.extra[1];
  }
}

TEST_P(PlemaExport, OutputThatCannotBeWrittenStopsWithoutTheEndMessage) {
  write_file(dir_.file("plain"), "a file, not a folder\n");
  // One path lies in a folder that does not exist, the other treats a regular file as a folder.
  // Both are failures of the run (status 1), unlike the refused name below, which is a usage error
  // (status 2).
  for (const std::string& bad : {dir_.file("no-such-folder/out.txt"), dir_.file("plain/out.txt")}) {
    PlemaRun r = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
  }
  // A name with a line break is refused, in a message of one line that
  // shows the break escaped, before the usage line.
  PlemaRun r = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out",
                          dir_.file("no-such-folder/two\nlines")});
  EXPECT_EQ(r.status, 2);
  // One line end for the message and one for the usage line; a break copied raw from the name
  // would make it three.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.substr(0, r.err.find('\n')).find("two\\x0Alines"), std::string::npos) << r.err;
}

// April has a movement but no CPC row, so it is the period table that decides, not the movements.
// The hint about a missing company must appear only when the company is empty, hence the check in
// the loop that it is absent.
TEST_P(PlemaExport, PeriodNotFoundSaysWhichPeriodAndCompany) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"export", "--db", db, "--year", "2026", "--month", "4", "--out", out},
       "period 2026-04 not found for company '01' (table CPC)"},
      {args({"--company", "ZZ"}), "period 2026-03 not found for company 'ZZ' (table CPC)"},
  };
  for (const Case& k : cases) {
    PlemaRun r = run_plema(k.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no company is set"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A fresh database has no CIAUSR setting: the message says where the company comes from.
  db_->execute("DELETE FROM VSV WHERE NOMBRE = 'CIAUSR'");
  PlemaRun r = run_plema(args({}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("period 2026-03 not found for company '' (table CPC): no company is set (give "
                       "--company CIA, or the host setting CIAUSR in table VSV)"),
            std::string::npos)
      << r.err;
}

// The window's message names no field: the next line says which option
// was empty.
TEST_P(PlemaExport, BlankOptionIsKeptBackByTheWindowAndNamed) {
  struct Case {
    std::vector<std::string> extra;
    std::string named;
  } cases[] = {
      {{"--voucher", ""}, "plema export: the option --voucher is empty or blank: give it a value\n"},
      {{"--voucher", "   "}, "plema export: the option --voucher is empty or blank: give it a value\n"},
      {{"--voucher", " ", "--out", "  "},
       "plema export: the options --voucher, --out are empty or blank: give each a value\n"},
  };
  for (const Case& c : cases) {
    // The case with four elements brings its own blank --out, so it cannot go through args(),
    // which already gives one. A new case needs either two elements or exactly four.
    PlemaRun r = c.extra.size() > 2
                     ? run_plema({"export", "--db", db, "--year", "2026", "--month", "3", c.extra[0],
                                  c.extra[1], c.extra[2], c.extra[3]})
                     : run_plema(args(c.extra));
    EXPECT_EQ(r.status, 1);
    // Compares the whole error text, so nothing else may be printed beside the two lines.
    EXPECT_EQ(r.err, "Indique Campos de Pantalla\n" + c.named);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A --set of a name nothing reads changes nothing: said, and the run goes on.
TEST_P(PlemaExport, UnknownSettingIsWarnedOfAndTheRunGoesOn) {
  PlemaRun r = run_plema(args({"--erase", "--set", "NOSUCH=1", "--set", "IDSEDE=2000"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("plema export: warning: --set \"NOSUCH\" is no setting this program reads (it reads "
                        "\"Visualizar DLL PLEMA\", \"CIAUSR\", \"IDSEDE\"); it changes nothing\n"
                        "FIN DEL PROCESO\n",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find("IDSEDE=2000"), std::string::npos) << "a known setting is no warning";
  ASSERT_FALSE(lines_of(out).empty());
  // Columns 14 to 17 of the header hold the site, so the known setting took effect in the same run
  // that warned of the unknown one.
  EXPECT_EQ(lines_of(out)[0].substr(13, 4), "2000");
}

// A period the company has whose date is no date is no period; a CPC that
// lacks FECHA is the database's failure, said as such.
TEST_P(PlemaExport, PeriodWithoutAValidDateOrFechaColumnIsSaidSo) {
  // A date column on the server refuses text such as 2026-02-30, so PostgreSQL gets odd values
  // that its type does accept, while SQLite stores the impossible ones as given.
  const bool pg = db_->kind() == "postgresql";
  struct Case {
    std::string change;
    std::string says;
  } cases[] = {
      {"UPDATE CPC SET FECHA = NULL",
       "period 2026-03 not found for company '01' (table CPC): the CPC row of company '01', year "
       "'2026', month '03' has FECHA NULL, which is no valid date"},
      {pg ? "UPDATE CPC SET FECHA = 'infinity'" : "UPDATE CPC SET FECHA = '2026-02-30'",
       pg ? "has FECHA 'infinity', which is no valid date" : "has FECHA '2026-02-30', which is no valid date"},
      {pg ? "UPDATE CPC SET FECHA = '2026-03-31 BC'" : "UPDATE CPC SET FECHA = 2461000.5",
       pg ? "has FECHA '2026-03-31 BC'" : "has FECHA '2461000.5'"},
      // The calendar has no year 0 (a DATE of the server cannot hold one).
      {pg ? "UPDATE CPC SET FECHA = '0001-03-31 BC'" : "UPDATE CPC SET FECHA = '0000-03-31'",
       pg ? "has FECHA '0001-03-31 BC'" : "has FECHA '0000-03-31', which is no valid date"},
      {"ALTER TABLE CPC DROP COLUMN FECHA", "fecha"},
  };
  // The cases share one database and build on each other: each UPDATE overwrites the last one's
  // value, and the dropped column has to come last because no UPDATE of FECHA could run after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    db_->execute(c.change);
    PlemaRun r = run_plema(args({"--erase"}));
    EXPECT_EQ(r.status, 1);
    std::string err = r.err;
    // The wording of a missing column comes from the database, so this case looks only for the
    // column's name, in lower case, and makes sure the failure is not reported as a missing
    // period.
    if (c.says == "fecha") {
      std::transform(err.begin(), err.end(), err.begin(), ::tolower);
      EXPECT_EQ(err.find("not found"), std::string::npos) << r.err;
    }
    EXPECT_NE(err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The longest accepted code, ' OR 1, has exactly 6 characters. A code that matches no movement is
// still a finished run with an empty result.
TEST_P(PlemaExport, VoucherWithQuotesOrSqlSelectsNothingAndRunsNothingElse) {
  // Codes the window takes select nothing; longer ones are refused whole
  // (the window takes 6 characters), and run nothing either.
  for (const std::string& voucher : {std::string("2'06"), std::string("206\""), std::string("';--"),
                                     std::string("' OR 1")}) {
    PlemaRun r = run_plema(args({"--erase", "--voucher", voucher}));
    EXPECT_EQ(r.status, 0) << voucher << r.err;
    EXPECT_EQ(r.err.rfind(kFinishedLine, 0), 0u) << voucher << r.err;
    EXPECT_TRUE(lines_of(out).empty()) << voucher;
  }
  for (const std::string& voucher : {std::string("206' OR '1'='1"), std::string("'; DELETE FROM MCN; --")}) {
    PlemaRun r = run_plema(args({"--erase", "--voucher", voucher}));
    EXPECT_EQ(r.status, 2) << voucher << r.err;
  }
  // The counts are the rows SetUp inserted, eight movements and one period, so no text from a
  // voucher ran as a statement.
  EXPECT_EQ(count("SELECT COUNT(*) FROM MCN"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM CPC"), 1);
}

TEST_P(PlemaExport, OutOf254CharactersReachesTheFileWhole) {
  std::string folder = dir_.path().string() + "/";
  // Fills the path up to 254 bytes in all: a folder of 30 with its slash gets a name of 224. The
  // folder must be shorter than 254, or the unsigned subtraction wraps round.
  std::string whole = folder + std::string(254 - folder.size(), 'n');
  PlemaRun r = run_plema({"export", "--db", db, "--year", "2026", "--month", "3", "--out", whole});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(whole).size(), 7u);
}

// The module traces only when the setting's number has low 8 bits that are
// not 0: with the setting missing, 0 or 256 a trace file would stay empty,
// so it is not created, and a warning says how to turn the trace on, quiet
// or not, and in --json's warnings.
TEST_P(PlemaExport, TraceFileGetsLinesWhenTheSettingIsOn) {
  std::string trace = dir_.file("trace.txt");
  const std::string warned = "no trace line is written while the setting \"Visualizar DLL PLEMA\" is 0 or missing";
  const std::vector<std::string> off[] = {{}, {"--set", "Visualizar DLL PLEMA=0"}, {"--set", "Visualizar DLL PLEMA=256"}};
  for (const std::vector<std::string>& set : off) {
    SCOPED_TRACE(set.empty() ? "missing" : set[1]);
    // The trace path is the same in each turn and in the last run, so the checks that it does not
    // exist also depend on no earlier run having created it.
    std::vector<std::string> a = args({"--trace-file", trace, "--quiet", "--erase"});
    a.insert(a.end(), set.begin(), set.end());
    const PlemaRun r = run_plema(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(warned), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--set \"Visualizar DLL PLEMA=1\""), std::string::npos) << r.err;
    a.push_back("--json");
    const PlemaRun j = run_plema(a);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(j.out)) << j.out;
    bool carried = false;
    // The warning may stand anywhere among the others, so one match in the list is enough.
    for (const auto& w : doc["warnings"]) carried |= w.get<std::string>().find(warned) != std::string::npos;
    EXPECT_TRUE(carried) << j.out;
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
  const PlemaRun on = run_plema(args({"--trace-file", trace, "--set", "Visualizar DLL PLEMA=1"}));
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.err.find(warned), std::string::npos) << on.err;
  std::string lines = read_file(trace);
  EXPECT_FALSE(lines.empty());
  // Trace lines have a fixed length of 1502 bytes with their line end, so a remainder would mean a
  // partial line.
  EXPECT_EQ(lines.size() % 1502, 0u);
}

}  // namespace plema_test
