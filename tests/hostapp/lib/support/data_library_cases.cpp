// The data library over a real database: row buffers, keyed reads, the
// pass-through statement, settings and per-thread instances.
#include "hostapp/lib/support/data_library_cases.h"

#include <barrier>
#include <cstring>
#include <map>
#include <thread>

#include "host/binlo.h"
#include "host/vordal.h"
#include "hostapp/lib/begin_run_state.h"
#include "hostapp/lib/host_setup.h"
#include "platform/text.h"

namespace plema_test {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DataLibrary);

void DataLibrary::SetUp() {
  database_ = GetParam().make();
  if (!database_) GTEST_SKIP() << GetParam().name << ": no database server to test on";
  db_ = create_host_database(database_->db());
  hostapp::set_database(database_->db());
}

void DataLibrary::TearDown() {
  hostapp::disconnect();
  hostapp::set_readers(0);
  hostapp::clear_settings();
  db_.reset();
  database_.reset();
}

namespace {

using vordal::MCNRecord;

const std::vector<std::string> kMcnColumns = {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE",
                                              "COSTO", "VALOR", "CCOSTO", "PROYECTO"};

// The text of an MCN field, up to its NUL.
std::string_view field(const MCNRecord& r, const std::string& name) {
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> fields = {
      {"COMPROBANTE", {offsetof(MCNRecord, COMPROBANTE), sizeof r.COMPROBANTE}},
      {"DOCUMENTO", {offsetof(MCNRecord, DOCUMENTO), sizeof r.DOCUMENTO}},
      {"COD_CONTABLE", {offsetof(MCNRecord, COD_CONTABLE), sizeof r.COD_CONTABLE}},
      {"NOMBRE", {offsetof(MCNRecord, NOMBRE), sizeof r.NOMBRE}},
      {"COSTO", {offsetof(MCNRecord, COSTO), sizeof r.COSTO}},
      {"CCOSTO", {offsetof(MCNRecord, CCOSTO), sizeof r.CCOSTO}},
      {"PROYECTO", {offsetof(MCNRecord, PROYECTO), sizeof r.PROYECTO}},
  };
  auto [offset, size] = fields.at(name);
  return platform::cstr(reinterpret_cast<const char*>(&r) + offset, size);
}

std::string doc() { return std::string(platform::cstr(vordal::MCN().DOCUMENTO, sizeof vordal::MCN().DOCUMENTO)); }

// Reads the statement's rows; answers their documents and the status that ended them.
std::pair<std::vector<std::string>, std::uint8_t> read_documents() {
  std::vector<std::string> docs;
  std::uint8_t status;
  while ((status = vordal::Access_MCN().Next()) == 0) docs.push_back(doc());
  return {docs, status};
}

TEST_P(DataLibrary, RowBufferHoldsWindows1252TextsCutAfterConversion) {
  struct Case {
    const char* column;
    Value stored;
    std::string expected;   // Windows-1252
  };
  const std::vector<Case> cases = {
      {"NOMBRE", "José Núñez", "Jos\xE9 N\xFA\xF1" "ez"},
      {"NOMBRE", "€ 5", "\x80 5"},
      {"NOMBRE", "ok ✓", "ok ?"},                            // no Windows-1252 form
      {"COSTO", "\xF0\x9D\x84\x9Ex", "?x"},                  // a four-byte character
      {"COMPROBANTE", "ABCDEFGHIJKL", "ABCDEFGHIJ"},         // size 11: ten characters
      {"COMPROBANTE", "ñññññññññññ", std::string(10, '\xF1')},   // 22 bytes of UTF-8
      {"COMPROBANTE", "ABCDEFGHIñX", "ABCDEFGHI\xF1"},
      {"CCOSTO", "CC1 ", "CC1 "},                            // own trailing blanks kept
      {"PROYECTO", std::nullopt, ""},
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Row row(kMcnColumns.size());
    row[1] = std::to_string(10 + i);
    for (std::size_t c = 0; c < kMcnColumns.size(); ++c)
      if (kMcnColumns[c] == cases[i].column) row[c] = cases[i].stored;
    if (std::string(cases[i].column) != "PROYECTO") row[7] = "P";
    row[5] = i == 0 ? std::nullopt : Value(std::to_string(i) + ".5");
    rows.push_back(row);
  }
  insert("MCN", kMcnColumns, rows);

  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].column + std::string(" ") + cases[i].stored.value_or("NULL"));
    std::memset(&vordal::MCN(), 'Z', offsetof(MCNRecord, OTHER));   // what a read must overwrite
    ASSERT_EQ(vordal::Access_MCN().Next(), 0) << vordal::Error();
    EXPECT_EQ(field(vordal::MCN(), cases[i].column), cases[i].expected);
    const double valor = vordal::MCN().VALOR;   // the row buffer is packed: read by value
    EXPECT_EQ(valor, i == 0 ? 0.0 : static_cast<double>(i) + 0.5);
    EXPECT_EQ(field(vordal::MCN(), "NOMBRE").empty(), std::string(cases[i].column) != "NOMBRE");
    const char* other = vordal::MCN().OTHER;
    EXPECT_EQ(std::count(other, other + sizeof vordal::MCN().OTHER, '\0'),
              static_cast<long>(sizeof vordal::MCN().OTHER));
  }
}

// Which keyed read, with which key texts (Windows-1252), and the column that
// tells which row came: CCO.DIVISION, WAD.VALOR, CPC.FECHA as y-m-d.
struct KeyCase {
  const char* table;
  std::vector<std::string> key;
  std::optional<std::string> found;   // std::nullopt: no row matches
};

// The keyed read's status; its row, or what it left in the row buffer, in `found`.
std::uint8_t fetch_status(const KeyCase& c, std::string& found) {
  using namespace vordal;
  auto set = [](char* field, std::size_t size, const std::string& v) { platform::assign_cstr(field, size, v); };
  std::string table = c.table;
  std::uint8_t status;
  if (table == "CCO") {
    set(CCO().COSTO, sizeof CCO().COSTO, c.key[0]);
    std::strcpy(CCO().DIVISION, "before");
    status = Access_CCO().Fetch();
    found = CCO().DIVISION;
  } else if (table == "WAD") {
    set(WAD().TIPO, sizeof WAD().TIPO, c.key[0]);
    set(WAD().CODIGO, sizeof WAD().CODIGO, c.key[1]);
    std::strcpy(WAD().VALOR, "before");
    status = Access_WAD().Fetch();
    found = WAD().VALOR;
  } else {
    set(CPC().CIA, sizeof CPC().CIA, c.key[0]);
    set(CPC().ANO, sizeof CPC().ANO, c.key[1]);
    set(CPC().MES, sizeof CPC().MES, c.key[2]);
    CPC().FECHA = {1, 1, 1};
    status = Access_CPC().Fetch();
    found = std::to_string(CPC().FECHA.year) + "-" + std::to_string(CPC().FECHA.month) + "-" +
            std::to_string(CPC().FECHA.day);
  }
  return status;
}

std::optional<std::string> fetch(const KeyCase& c) {
  using namespace vordal;
  std::string found;
  if (fetch_status(c, found) == 0) {
    EXPECT_STREQ(Error(), "");
    return found;
  }
  EXPECT_STRNE(Error(), "");
  EXPECT_TRUE(found == "before" || found == "1-1-1") << "a miss changed the row buffer: " << found;
  return std::nullopt;
}

TEST_P(DataLibrary, KeyedReadsDisregardTrailingBlanksOnBothSides) {
  insert("CCO", {"COSTO", "TIPO", "DIVISION"},
         {{"CC1 ", "G", "D1"}, {"CC10", "O", "D10"}, {"O'B", "G", "DQ"}, {"Año", "G", "DN"}});
  insert("WAD", {"TIPO", "CODIGO", "VALOR"}, {{"PEP", "CC1  ", "V1"}, {"PEP ", "CC2", "V2"}});
  insert("CPC", {"CIA", "ANO", "MES", "FECHA"},
         {{"C1", "2024", "01", "2024-01-31"}, {"C2 ", "2024", "02", std::nullopt}});
  const std::vector<KeyCase> cases = {
      {"CCO", {"CC1"}, "D1"},            // stored with a trailing blank
      {"CCO", {"CC1      "}, "D1"},      // key with trailing blanks
      {"CCO", {"CC10"}, "D10"},
      {"CCO", {"CC"}, std::nullopt},     // a prefix is no match
      {"CCO", {"CC1X"}, std::nullopt},
      {"CCO", {""}, std::nullopt},
      {"CCO", {"O'B"}, "DQ"},            // a quote is only a character
      {"CCO", {"A\xF1o"}, "DN"},         // the key goes back to UTF-8
      {"WAD", {"PEP", "CC1"}, "V1"},
      {"WAD", {"PEP", "CC2  "}, "V2"},
      {"WAD", {"PE", "CC2"}, std::nullopt},
      {"CPC", {"C1", "2024", "01"}, "2024-1-31"},
      {"CPC", {"C2", "2024", "02 "}, std::nullopt},   // no date: no period
      {"CPC", {"C1", "2024", "1"}, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.key[0]);
    EXPECT_EQ(fetch(c), c.found);
  }
}

// A period is a date: a CPC row whose FECHA is no valid date is no period.
// The read fails as a miss does (the row buffer untouched), with an error
// text that names the value. PostgreSQL's DATE cannot hold a day the month
// lacks, but holds infinities, years past 9999 and dates before the era.
TEST_P(DataLibrary, PeriodWithoutAValidDateIsNoPeriod) {
  const bool pg = db_->kind() == "postgresql";
  struct Case {
    Value stored;
    bool pg_stores;   // a DATE column can hold it
    std::optional<std::string> found;
    std::string named;   // what the error text names
  } cases[] = {
      {"2026-11-30", true, "2026-11-30", ""},
      {"2024-02-29", true, "2024-2-29", ""},
      {"2026-11-30 08:15:00", false, "2026-11-30", ""},
      {std::nullopt, true, std::nullopt, "NULL"},
      {"2026-02-30", false, std::nullopt, "'2026-02-30'"},
      {"2025-02-29", false, std::nullopt, "'2025-02-29'"},
      {"2461000.5", false, std::nullopt, "'2461000.5'"},
      {"30.11.2026", false, std::nullopt, "'30.11.2026'"},
      {"", false, std::nullopt, "''"},
      {"infinity", true, std::nullopt, "'infinity'"},
      {"-infinity", true, std::nullopt, "'-infinity'"},
      {"12026-11-30", true, std::nullopt, "'12026-11-30'"},
      {"2026-11-30 BC", true, std::nullopt, "'2026-11-30 BC'"},
  };
  for (const Case& c : cases) {
    if (pg && !c.pg_stores) continue;
    SCOPED_TRACE(c.stored.value_or("NULL"));
    db_->execute("DELETE FROM CPC");
    insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", c.stored}});
    std::optional<std::string> found = fetch({"CPC", {"01", "2026", "11"}, {}});
    if (c.found && c.found->size() == 10)   // fetch() answers y-m-d without leading zeros
      EXPECT_EQ(found, c.found->substr(0, 4) + "-" + std::to_string(std::stoi(c.found->substr(5, 2))) + "-" +
                           std::to_string(std::stoi(c.found->substr(8, 2))));
    else
      EXPECT_EQ(found, c.found);
    if (!c.found) {
      const std::string error = vordal::Error();
      EXPECT_NE(error.find("FECHA " + c.named), std::string::npos) << error;
      EXPECT_STREQ(vordal::FileError(), "") << "no database failure: the window offers its browser";
    }
  }
}

// A CPC without FECHA is a failure of the database, not a missing period.
TEST_P(DataLibrary, PeriodTableWithoutFechaFailsWithTheDatabaseMessage) {
  insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", "2026-11-30"}});
  db_->execute("ALTER TABLE CPC DROP COLUMN FECHA");
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(fetch({"CPC", {"01", "2026", "11"}, {}}), std::nullopt);
  std::string driver = vordal::FileError();
  std::transform(driver.begin(), driver.end(), driver.begin(), ::tolower);
  EXPECT_NE(driver.find("fecha"), std::string::npos) << driver;
}

// Within one opening of the tables a key's answer holds (one call of the
// procedure sees one state of the reference tables); opening them again
// reads the database anew.
TEST_P(DataLibrary, KeyedAnswersHoldUntilTheTablesOpenAgain) {
  insert("CCO", {"COSTO", "TIPO", "DIVISION"}, {{"OLD", "G", "D1"}});
  const KeyCase added{"CCO", {"NEW"}, "D2"}, changed{"CCO", {"OLD"}, "D1"};
  EXPECT_EQ(fetch(added), std::nullopt);
  EXPECT_EQ(fetch(changed), "D1");
  db_->execute("INSERT INTO CCO (COSTO, TIPO, DIVISION) VALUES ('NEW', 'G', 'D2')");
  db_->execute("UPDATE CCO SET DIVISION = 'D9' WHERE COSTO = 'OLD'");
  EXPECT_EQ(fetch(added), std::nullopt);
  EXPECT_STRNE(vordal::Error(), "");
  EXPECT_EQ(fetch(changed), "D1");
  vordal::Relate_CCO().Open(0);
  EXPECT_EQ(fetch(added), "D2");
  EXPECT_EQ(fetch(changed), "D9");
}

// A keyed read that the database fails is no miss: a status of its own, a
// text that names the table, the database's message; and the failure is not
// kept as the key's answer, so the read after the cause is gone finds the row.
TEST_P(DataLibrary, KeyedReadThatFailsIsNoMiss) {
  insert("CCO", {"COSTO", "TIPO", "DIVISION"}, {{"C1", "G", "D1"}});
  insert("WAD", {"TIPO", "CODIGO", "VALOR"}, {{"PROYE", "P1", "V1"}});
  insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "03", "2026-03-31"}});
  const std::vector<KeyCase> cases = {
      {"CCO", {"C1"}, "D1"}, {"WAD", {"PROYE", "P1"}, "V1"}, {"CPC", {"01", "2026", "03"}, "2026-3-31"}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    vordal::Relate_CCO().Open(0);
    db_->execute("ALTER TABLE " + table + " RENAME TO " + table + "_AWAY");
    std::string found;
    EXPECT_EQ(fetch_status(c, found), vordal::kReadFailed);
    EXPECT_TRUE(found == "before" || found == "1-1-1") << "a failed read changed the row buffer: " << found;
    EXPECT_NE(std::string(vordal::Error()).find("reading " + table + " by key failed"), std::string::npos)
        << vordal::Error();
    std::string driver = vordal::FileError();
    std::transform(driver.begin(), driver.end(), driver.begin(), ::tolower);
    std::string lower_table = table;
    std::transform(lower_table.begin(), lower_table.end(), lower_table.begin(), ::tolower);
    EXPECT_NE(driver.find(lower_table), std::string::npos) << driver;
    EXPECT_TRUE(driver.find("no such table") != std::string::npos ||
                driver.find("does not exist") != std::string::npos)
        << driver;
    db_->execute("ALTER TABLE " + table + "_AWAY RENAME TO " + table);
    EXPECT_EQ(fetch(c), c.found);
    KeyCase missing = c;
    missing.key[0] = "none";
    EXPECT_EQ(fetch_status(missing, found), vordal::kEndOfRows);
  }
}

// NULL sorts before every value (after every value in a descending order),
// on both databases, wherever a statement orders its rows; an order that
// names where NULL goes keeps it.
TEST_P(DataLibrary, NullSortsBeforeEveryValue) {
  insert("CCO", {"COSTO", "TIPO", "DIVISION"},
         {{"b", "x", std::nullopt}, {"a", std::nullopt, "1"}, {"c", "", std::nullopt}, {"d", "y", "2"}});
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"SELECT COSTO FROM CCO ORDER BY TIPO, COSTO", {"a", "c", "b", "d"}},
      {"SELECT COSTO FROM CCO ORDER BY TIPO DESC, COSTO", {"d", "b", "c", "a"}},
      {"SELECT COSTO FROM CCO ORDER BY DIVISION ASC, COSTO DESC", {"c", "b", "a", "d"}},
      {"SELECT COSTO FROM CCO ORDER BY TIPO NULLS LAST, COSTO", {"c", "b", "d", "a"}},
      {"SELECT COSTO FROM CCO ORDER BY TIPO DESC NULLS FIRST", {"a", "d", "b", "c"}},
      {"SELECT COSTO FROM (SELECT * FROM CCO ORDER BY TIPO LIMIT 2) AS s ORDER BY COSTO", {"a", "c"}},
      {"SELECT COSTO FROM (SELECT COSTO, row_number() OVER (ORDER BY DIVISION, COSTO) AS n FROM CCO) AS s "
       "ORDER BY n",
       {"b", "c", "a", "d"}},
      {"SELECT COSTO FROM CCO WHERE COSTO <> 'x ORDER BY y' /* ORDER BY ( */ ORDER BY TIPO -- DESC\n",
       {"a", "c", "b", "d"}},
      {"SELECT COSTO FROM CCO ORDER BY (CASE WHEN COSTO = 'd' THEN NULL ELSE TIPO END), COSTO",
       {"a", "d", "c", "b"}},
  };
  for (const auto& [sql, expected] : cases) {
    SCOPED_TRACE(sql);
    auto rows = db_->query(sql);
    std::vector<std::string> got;
    while (rows->next() == hostapp::Rows::Step::Row) got.emplace_back(rows->text(0));
    EXPECT_EQ(got, expected);
  }
}

TEST_P(DataLibrary, StatementStreamsRowsInItsOrderAndThenEnds) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO", "NOMBRE"},
         {{"206", "2", "b"}, {"206", "4", "d"}, {"207", "9", "x"}, {"206", "1", "a"}, {"206", "3", "c"}});
  EXPECT_EQ(vordal::RecordsMCN(), 5);
  vordal::SQL_MCN("SELECT * FROM MCN WHERE COMPROBANTE = '206' ORDER BY DOCUMENTO DESC");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  auto [docs, status] = read_documents();
  EXPECT_EQ(docs, (std::vector<std::string>{"4", "3", "2", "1"}));
  EXPECT_EQ(status, vordal::kEndOfRows);
  EXPECT_STREQ(vordal::Error(), "no more rows in the selection");
  EXPECT_EQ(doc(), "1") << "the end of the rows changed the row buffer";
  EXPECT_EQ(vordal::Access_MCN().Next(), vordal::kEndOfRows) << "the statement ran again";
}

// A statement whose result lacks a column of the MCN row is refused, naming
// what it lacks: a row read without it would make lines with blank texts
// or zero amounts.
TEST_P(DataLibrary, StatementLackingAColumnOfTheRowIsRefusedNamingIt) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO", "NOMBRE"}, {{"206", "9", "x"}});
  const std::string all_but_nombre =
      "SELECT COMPROBANTE, DOCUMENTO, COD_CONTABLE, DCTCMP, TERCERO, NIT, N_FACTURA, COSTO, VALOR, "
      "TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO FROM MCN";
  struct Case {
    std::string sql;
    std::vector<std::string> named, not_named;
  } cases[] = {
      {all_but_nombre, {"NOMBRE"}, {"DOCUMENTO", "VALOR"}},
      {"SELECT NOMBRE FROM MCN", {"DOCUMENTO", "VALOR", "PROYECTO"}, {"NOMBRE"}},
      {"SELECT MCN.*, NOMBRE AS valor2 FROM MCN", {}, {}},   // every column there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    vordal::SQL_MCN(c.sql);
    const std::string driver = vordal::FileError();
    if (c.named.empty()) {
      EXPECT_STREQ(vordal::Error(), "") << driver;
      EXPECT_EQ(vordal::Access_MCN().Next(), 0);
      continue;
    }
    EXPECT_STRNE(vordal::Error(), "");
    for (const std::string& name : c.named) EXPECT_NE(driver.find(name), std::string::npos) << driver;
    for (const std::string& name : c.not_named) EXPECT_EQ(driver.find(name), std::string::npos) << driver;
    EXPECT_EQ(vordal::Access_MCN().Next(), vordal::kReadFailed);
  }
}

// The columns of the MCN row but VALOR, and VALOR as `valor`.
std::string select_with_valor(const std::string& valor, const std::string& document) {
  return "SELECT COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, N_FACTURA, COSTO, "
         "TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO, " +
         valor + " AS VALOR FROM MCN WHERE DOCUMENTO = '" + document + "'";
}

// Reads the one row of `sql`: its VALOR, or nothing when the read failed,
// which must then name the row's document and account.
std::optional<double> read_valor(const std::string& sql, const std::string& document,
                                 const std::string& account) {
  vordal::SQL_MCN(sql);
  EXPECT_STREQ(vordal::Error(), "") << vordal::FileError();
  std::uint8_t status = vordal::Access_MCN().Next();
  if (status == 0) {
    const double valor = vordal::MCN().VALOR;
    return valor;
  }
  EXPECT_EQ(status, vordal::kReadFailed);
  // The module's stop message is Error(), the table, then FileError().
  const std::string error = vordal::Error(), driver = vordal::FileError();
  EXPECT_NE(error, "");
  EXPECT_NE(driver.find("'" + document + "'"), std::string::npos) << driver;
  EXPECT_NE(driver.find("'" + account + "'"), std::string::npos) << driver;
  return std::nullopt;
}

// An amount read as 0 from a text that is no number makes a file that looks
// sound; it must fail the read. The same texts give the same answers on
// every database.
TEST_P(DataLibrary, ValorStoredAsTextIsReadOnlyWhenWhollyANumber) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"5000", 5000},      {" 5000 ", 5000},   {"-12.5", -12.5},   {"+7", 7},
      {"1e3", 1000},       {"2.5E-1", 0.25},   {"007", 7},         {"1,234.56", std::nullopt},
      {"12abc", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"NaN", std::nullopt},   {"inf", std::nullopt}, {"Infinity", std::nullopt}, {".5", std::nullopt},
      {"5.", std::nullopt},    {"0x10", std::nullopt}, {"1e400", std::nullopt}, {"5 000", std::nullopt},
      {"$5,000.00", std::nullopt}, {"1e", std::nullopt}, {"--1", std::nullopt},
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows.push_back({"D" + std::to_string(i), "A" + std::to_string(i), cases[i].first});
  insert("MCN", {"DOCUMENTO", "COD_CONTABLE", "NOMBRE"}, rows);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("'" + cases[i].first + "'");
    const std::string d = "D" + std::to_string(i), a = "A" + std::to_string(i);
    EXPECT_EQ(read_valor(select_with_valor("NOMBRE", d), d, a), cases[i].second);
  }
}

// The stored types each database has: a number of any numeric type reads as
// itself, NULL as 0, and NaN, an infinity, a blob or money are no amount.
TEST_P(DataLibrary, ValorOfEveryStoredTypeReadsAsItsNumberOrFails) {
  insert("MCN", {"DOCUMENTO", "COD_CONTABLE"}, {{"10001", "511105"}});
  const bool pg = db_->kind() == "postgresql";
  const std::vector<std::pair<std::string, std::optional<double>>> cases =
      pg ? std::vector<std::pair<std::string, std::optional<double>>>{
               {"CAST(5000 AS INTEGER)", 5000},
               {"CAST(-2.5 AS DOUBLE PRECISION)", -2.5},
               {"CAST('1234.56' AS NUMERIC(12,2))", 1234.56},
               {"CAST(1e300 AS DOUBLE PRECISION)", 1e300},
               {"CAST(NULL AS DOUBLE PRECISION)", 0.0},
               {"CAST('NaN' AS DOUBLE PRECISION)", std::nullopt},
               {"CAST('Infinity' AS DOUBLE PRECISION)", std::nullopt},
               {"CAST('-Infinity' AS DOUBLE PRECISION)", std::nullopt},
               {"CAST('NaN' AS NUMERIC)", std::nullopt},
               {"CAST(5000 AS MONEY)", std::nullopt},
               {"CAST('5' AS BYTEA)", std::nullopt},
               {"TRUE", std::nullopt},
           }
         : std::vector<std::pair<std::string, std::optional<double>>>{
               {"5000", 5000},
               {"-2.5", -2.5},
               {"1e300", 1e300},
               {"NULL", 0.0},
               {"9e999", std::nullopt},    // an infinity
               {"-9e999", std::nullopt},
               {"X'35'", std::nullopt},    // a blob
           };
  for (const auto& [valor, expected] : cases) {
    SCOPED_TRACE(valor);
    EXPECT_EQ(read_valor(select_with_valor(valor, "10001"), "10001", "511105"), expected);
  }
}

// A run's count of the movements and its statement read one state of the
// table: what another session commits after the first count is in neither
// the count repeated nor the rows; the next opening counts anew. (SQLite in
// WAL mode, where a writer commits while the run reads.)
TEST_P(DataLibrary, CountsAndTheStatementAfterThemReadOneState) {
  if (db_->kind() == "sqlite") db_->execute("PRAGMA journal_mode=WAL");
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}, {"206", "2"}, {"206", "3"}});
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), 3);
  db_->execute("INSERT INTO MCN (COMPROBANTE, DOCUMENTO) VALUES ('206', '4'), ('206', '5')");
  db_->execute("DELETE FROM MCN WHERE DOCUMENTO = '1'");
  EXPECT_EQ(vordal::RecordsMCN(), 3) << "the count repeated in the run";
  EXPECT_STREQ(vordal::Error(), "");
  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  EXPECT_EQ(read_documents().first, (std::vector<std::string>{"1", "2", "3"}));
  vordal::Relate_MCN().Close(0);
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), 4) << "the next opening";
  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  EXPECT_EQ(read_documents().first, (std::vector<std::string>{"2", "3", "4", "5"}));
  vordal::Relate_MCN().Close(0);
}

TEST_P(DataLibrary, FailedReadIsToldApartFromTheEnd) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}, {"206", "2"}, {"206", "3"}});
  // Row 3 makes the database fail while it produces the row.
  vordal::SQL_MCN(
      "SELECT MCN.*, CASE WHEN DOCUMENTO = '3' THEN "
      "abs(CAST(DOCUMENTO AS BIGINT) - 9223372036854775807 - 4) ELSE 0 END AS X FROM MCN");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  auto [docs, status] = read_documents();
  EXPECT_EQ(docs, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(status, vordal::kReadFailed);
  EXPECT_STRNE(vordal::Error(), "");
  EXPECT_STRNE(vordal::FileError(), "");
  EXPECT_EQ(doc(), "2");
}

// Many rows, each followed by a keyed read of a cost centre it alone names
// (every one a miss of the answers kept, so the connection is used between
// every two rows): every row comes once, whole and in order, and every
// lookup answers its own row.
TEST_P(DataLibrary, ManyRowsWithLookupsBetweenThemComeWholeAndInOrder) {
  constexpr int kRows = 3000;
  std::vector<Row> movements, centres;
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(100000 + i);
    movements.push_back({"206", "D" + n, "name " + n + " \xc3\xb1", "C" + n, std::to_string(i) + ".5"});
    if (i % 2 == 0) centres.push_back({"C" + n, "G", "V" + n});
  }
  insert("MCN", {"COMPROBANTE", "DOCUMENTO", "NOMBRE", "CCOSTO", "VALOR"}, movements);
  insert("CCO", {"COSTO", "TIPO", "DIVISION"}, centres);
  vordal::Relate_MCN().Open(0);
  ASSERT_EQ(vordal::RecordsMCN(), kRows);
  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  int i = 0;
  for (std::uint8_t status; (status = vordal::Access_MCN().Next()) != vordal::kEndOfRows; ++i) {
    ASSERT_EQ(status, 0) << vordal::Error() << " " << vordal::FileError();
    ASSERT_LT(i, kRows);
    const std::string n = std::to_string(100000 + i);
    const MCNRecord& row = vordal::MCN();
    ASSERT_EQ(field(row, "DOCUMENTO"), "D" + n);
    ASSERT_EQ(field(row, "NOMBRE"), "name " + n + " \xf1");
    const double valor = row.VALOR;   // a member of the packed record: copied, not bound
    ASSERT_EQ(valor, i + 0.5);
    std::string division;
    const std::uint8_t found = fetch_status({"CCO", {std::string(field(row, "CCOSTO"))}, std::nullopt}, division);
    ASSERT_EQ(found == 0, i % 2 == 0) << n << " " << vordal::Error();
    if (found == 0) {
      ASSERT_EQ(division, "V" + n);
    }
  }
  EXPECT_EQ(i, kRows);
  vordal::Relate_MCN().Close(0);
}

// A row that cannot be read after many that can: the rows before it all
// come, then the failure naming it; a statement left half read ends with
// its reading, so another session can write at once (SQLite in its
// rollback mode, where a reader still stepping would hold the writer off).
TEST_P(DataLibrary, UnreadableRowComesAfterAllRowsBeforeItAndAStatementLeftEnds) {
  constexpr int kRows = 2000, kBad = 1500;
  std::vector<Row> movements;
  for (int i = 0; i < kRows; ++i)
    movements.push_back({"206", "D" + std::to_string(100000 + i), "A" + std::to_string(i),
                         i == kBad ? "12abc" : std::to_string(i)});
  insert("MCN", {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "NOMBRE"}, movements);
  vordal::Relate_MCN().Open(0);
  vordal::SQL_MCN(
      "SELECT COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, TERCERO, NIT, N_FACTURA, COSTO, TIPO, ANO_N, "
      "MES_N, PERIODO_N, CCOSTO, PROYECTO, NOMBRE AS VALOR FROM MCN ORDER BY DOCUMENTO");
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  auto [docs, status] = read_documents();
  ASSERT_EQ(docs.size(), static_cast<std::size_t>(kBad));
  EXPECT_EQ(docs.back(), "D" + std::to_string(100000 + kBad - 1));
  EXPECT_EQ(status, vordal::kReadFailed);
  EXPECT_NE(std::string(vordal::FileError()).find("'D" + std::to_string(100000 + kBad) + "'"), std::string::npos)
      << vordal::FileError();
  vordal::Relate_MCN().Close(0);

  vordal::Relate_MCN().Open(0);
  vordal::SQL_MCN("SELECT * FROM MCN ORDER BY DOCUMENTO");
  for (int read = 0; read < 300; ++read) ASSERT_EQ(vordal::Access_MCN().Next(), 0) << vordal::FileError();
  vordal::Relate_MCN().Close(0);
  db_->execute("DELETE FROM MCN WHERE DOCUMENTO < 'D100300'");
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), kRows - 300);
  vordal::Relate_MCN().Close(0);
}

TEST_P(DataLibrary, RefusedStatementSetsBothErrorTextsAndRunsNothing) {
  insert("MCN", {"COMPROBANTE"}, {{"206"}, {"206"}});
  const std::vector<std::string> refused = {
      "SELECT * FROM NOPE",
      "SELEC * FROM MCN",
      "SELECT * FROM MCN; DELETE FROM MCN",
  };
  for (const std::string& sql : refused) {
    SCOPED_TRACE(sql);
    vordal::SQL_MCN(sql);
    EXPECT_STRNE(vordal::Error(), "");
    EXPECT_STRNE(vordal::FileError(), "");
    EXPECT_EQ(vordal::Access_MCN().Next(), vordal::kReadFailed);
  }
  vordal::SQL_MCN("SELECT * FROM NOPE");
  std::string driver = vordal::FileError();
  std::transform(driver.begin(), driver.end(), driver.begin(), ::tolower);
  EXPECT_NE(driver.find("nope"), std::string::npos) << driver;
  EXPECT_EQ(vordal::RecordsMCN(), 2) << "a refused statement ran";
  vordal::SQL_MCN("SELECT * FROM MCN");
  EXPECT_STREQ(vordal::Error(), "");
}

TEST_P(DataLibrary, LiteralFormatterSelectsExactlyTheRowsHoldingTheValue) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"},
         {{"206", "1"}, {"O'B", "2"}, {"207", "3"}, {"Año", "4"}});
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"206   ", {"1"}},
      {"O'B", {"2"}},
      {"A\xF1o", {"4"}},   // the statement reaches the database as UTF-8
      {"x' OR '1'='1", {}},
      {"'; DROP TABLE MCN; --", {}},
      {"206' --", {}},
  };
  for (const auto& [voucher, expected] : cases) {
    SCOPED_TRACE(voucher);
    vordal::SQL_MCN(" SELECT * FROM MCN  WHERE  MCN.COMPROBANTE = " + binlo::FNSQLFMT(voucher) +
                    " ORDER BY MCN.DOCUMENTO");
    ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
    EXPECT_EQ(read_documents().first, expected);
  }
  EXPECT_EQ(vordal::RecordsMCN(), 4);
}

TEST_P(DataLibrary, SettingsComeFromTheTableUnlessGivenForTheRun) {
  insert("VSV", {"NOMBRE", "VALOR"},
         {{"Visualizar DLL PLEMA", "1"}, {"CIAUSR", "Compañía"}, {"VACIO", std::nullopt}});
  auto read = [](const char* name) { return binlo::LEERVSV("DARO:PLEMA", 0, name, "Numerica", ""); };
  EXPECT_EQ(read("Visualizar DLL PLEMA"), "1");
  EXPECT_EQ(read("CIAUSR"), "Compa\xF1\xED" "a");
  EXPECT_EQ(read("VACIO"), "");
  EXPECT_EQ(read("missing"), "");
  hostapp::set_setting("Visualizar DLL PLEMA", "0");
  hostapp::set_setting("missing", "given");
  EXPECT_EQ(read("Visualizar DLL PLEMA"), "0");
  EXPECT_EQ(read("missing"), "given");
  hostapp::clear_settings();
  EXPECT_EQ(read("Visualizar DLL PLEMA"), "1");
}

// A setting that cannot be read is no empty setting: the read gives the
// database's reason, and the run stops at its next read (a lookup, the
// count, the statement) with the setting and the table named, until it ends.
TEST_P(DataLibrary, SettingThatCannotBeReadStopsTheRun) {
  insert("VSV", {"NOMBRE", "VALOR"}, {{"Visualizar DLL PLEMA", "1"}});
  insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", "2026-11-30"}});
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}});
  vordal::Relate_MCN().Open(0);
  db_->execute("ALTER TABLE VSV RENAME TO VSV_AWAY");
  EXPECT_EQ(binlo::LEERVSV("DARO:PLEMA", 0, "Visualizar DLL PLEMA", "Numerica", ""), "");
  EXPECT_STRNE(vordal::FileError(), "") << "a failed read looks like no setting";
  db_->execute("ALTER TABLE VSV_AWAY RENAME TO VSV");   // the cause gone: the run stays stopped
  const std::string named = "reading the host setting Visualizar DLL PLEMA from table VSV failed";
  std::string found;
  EXPECT_EQ(fetch_status({"CPC", {"01", "2026", "11"}, {}}, found), vordal::kReadFailed);
  EXPECT_NE(std::string(vordal::Error()).find(named), std::string::npos) << vordal::Error();
  EXPECT_EQ(vordal::RecordsMCN(), 0);
  EXPECT_NE(std::string(vordal::Error()).find(named), std::string::npos) << vordal::Error();
  vordal::SQL_MCN("SELECT * FROM MCN");
  EXPECT_NE(std::string(vordal::Error()).find(named), std::string::npos) << vordal::Error();
  vordal::Relate_MCN().Close(0);
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), 1) << "the next run " << vordal::Error();
  vordal::Relate_MCN().Close(0);
}

// The settings and the period a run read before its state was taken (the
// window's reading, before "Aceptar") are read again when the count takes
// it: one that changed meanwhile stops the run, naming what changed, and
// nothing of the run reads on. Taken before they are read, the state holds
// them as they were. (SQLite in WAL mode, where a writer commits while the
// run reads.)
TEST_P(DataLibrary, SettingsAndPeriodBelongToTheRunsState) {
  if (db_->kind() == "sqlite") db_->execute("PRAGMA journal_mode=WAL");
  insert("VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}});
  insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", "2026-11-30"}});
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"}, {{"206", "1"}, {"206", "2"}});
  struct Case {
    const char* change;
    const char* says;   // nullptr: the run goes on
  };
  std::vector<Case> cases = {
      {"UPDATE MCN SET DOCUMENTO = '3' WHERE DOCUMENTO = '2'", nullptr},
      {"UPDATE VSV SET VALOR = '02'", "the host setting CIAUSR in table VSV was '01' when read and is '02' now"},
      {"DELETE FROM VSV", "the host setting CIAUSR in table VSV was '01' when read and is no setting now"},
      {"UPDATE CPC SET FECHA = '2026-11-29'",
       "the period of company '01', year '2026', month '11' in table CPC had FECHA 2026-11-30 when read and has "
       "2026-11-29 now"},
      {"DELETE FROM CPC", "the period of company '01', year '2026', month '11' in table CPC is gone since it was read"},
  };
  // A value with a NUL (only SQLite's texts hold one) is told whole, escaped.
  if (db_->kind() == "sqlite")
    cases.push_back({"UPDATE VSV SET VALOR = '02' || char(0) || 'X'",
                     "the host setting CIAUSR in table VSV was '01' when read and is '02\\x00X' now"});
  auto restore = [&] {
    db_->execute("DELETE FROM VSV");
    db_->execute("DELETE FROM CPC");
    insert("VSV", {"NOMBRE", "VALOR"}, {{"CIAUSR", "01"}});
    insert("CPC", {"CIA", "ANO", "MES", "FECHA"}, {{"01", "2026", "11", "2026-11-30"}});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    restore();
    vordal::Relate_MCN().Open(0);
    EXPECT_EQ(binlo::LEERVSV("plema", 0, "CIAUSR"), "01");
    EXPECT_EQ(fetch({"CPC", {"01", "2026", "11"}, {}}), "2026-11-30");
    db_->execute(c.change);
    const long count = vordal::RecordsMCN();
    if (!c.says) {
      EXPECT_EQ(count, 2) << vordal::Error() << vordal::FileError();
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_NE(std::string(vordal::FileError()).find(c.says), std::string::npos) << vordal::FileError();
      vordal::SQL_MCN("SELECT * FROM MCN");
      EXPECT_NE(std::string(vordal::FileError()).find(c.says), std::string::npos) << "the statement ran";
      EXPECT_EQ(vordal::CPC().FECHA.day, 30) << "the period buffer holds a mix";
    }
    vordal::Relate_MCN().Close(0);
  }

  // Taken first, the state is what the settings and the period are read in.
  restore();
  vordal::Relate_MCN().Open(0);
  hostapp::begin_run_state();
  EXPECT_EQ(binlo::LEERVSV("plema", 0, "CIAUSR"), "01");
  auto writer = hostapp::connect(database_->db());
  writer->execute("UPDATE VSV SET VALOR = '02'");
  writer->execute("UPDATE CPC SET FECHA = '2026-11-29'");
  writer->execute("INSERT INTO MCN (COMPROBANTE, DOCUMENTO) VALUES ('206', '4')");
  EXPECT_EQ(fetch({"CPC", {"01", "2026", "11"}, {}}), "2026-11-30");
  EXPECT_EQ(binlo::LEERVSV("plema", 0, "CIAUSR"), "01");
  EXPECT_EQ(vordal::RecordsMCN(), 2) << vordal::Error() << vordal::FileError();
  vordal::Relate_MCN().Close(0);
}

TEST_P(DataLibrary, EachThreadHasItsOwnInstances) {
  insert("MCN", {"COMPROBANTE", "DOCUMENTO"},
         {{"A", "a1"}, {"A", "a2"}, {"A", "a3"}, {"B", "b1"}, {"B", "b2"}, {"B", "b3"}});
  std::barrier step(2);
  auto reader = [&step](std::string voucher, std::uint8_t response, std::vector<std::string>& docs,
                        std::string& end_error) {
    vordal::Relate_MCN().Open(0);
    vordal::GLOBALRESPONSE() = response;
    vordal::SQL_MCN("SELECT * FROM MCN WHERE COMPROBANTE = '" + voucher + "' ORDER BY DOCUMENTO");
    step.arrive_and_wait();   // both statements are open before either reads
    for (int i = 0; i < 4; ++i) {
      if (vordal::Access_MCN().Next() == 0) docs.push_back(doc());
      step.arrive_and_wait();   // the two threads read turn by turn
    }
    end_error = vordal::Error();
    if (vordal::GLOBALRESPONSE() != response) docs.push_back("response changed");
    vordal::Relate_MCN().Close(0);
  };
  std::strcpy(vordal::MCN().DOCUMENTO, "main");
  std::vector<std::string> a, b;
  std::string end_a, end_b;
  std::thread ta(reader, "A", 1, std::ref(a), std::ref(end_a));
  std::thread tb(reader, "B", 2, std::ref(b), std::ref(end_b));
  ta.join();
  tb.join();
  EXPECT_EQ(a, (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(b, (std::vector<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(end_a, "no more rows in the selection");
  EXPECT_EQ(end_b, "no more rows in the selection");
  EXPECT_STREQ(vordal::MCN().DOCUMENTO, "main") << "another thread's read reached this thread's buffer";
}

TEST_P(DataLibrary, OpeningFollowsTheHostDatabase) {
  insert("MCN", {"COMPROBANTE"}, {{"206"}});
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), 1);
  auto other = GetParam().make();
  auto other_db = create_host_database(other->db());
  insert_rows(*other_db, "MCN", {"COMPROBANTE"}, {{"1"}, {"2"}, {"3"}});
  hostapp::set_database(other->db());
  vordal::Relate_MCN().Open(0);
  EXPECT_EQ(vordal::RecordsMCN(), 3);
  hostapp::disconnect();
}

}  // namespace
namespace {

// Movements of many documents in voucher 206, with what sorts and reads at
// the edges: NULL and empty documents, control bytes, quotes, a backslash,
// UTF-8 beyond one byte; and other vouchers around them.
std::vector<Row> many_documents(int documents, int rows_each) {
  std::vector<Row> rows;
  const std::vector<Value> odd = {std::nullopt, "", "\x01" "ctl", "O'Brien", "a\\b", "\xc3\x91" "u",
                                  "z\x7f"};
  for (int d = 0; d < documents; ++d)
    for (int r = 0; r < rows_each; ++r) {
      const Value doc = d < static_cast<int>(odd.size()) ? odd[static_cast<std::size_t>(d)]
                                                         : Value("D" + std::to_string(10000 + d));
      rows.push_back({"206", doc, "A" + std::to_string(r % 7), "n " + std::to_string(d) + "/" + std::to_string(r),
                      "C1", std::to_string(d * 10 + r) + ".25", "C1", "P1"});
      if (r == 0) rows.push_back({"207", doc, "A0", "other voucher", "C1", "1", "C1", "P1"});
    }
  return rows;
}

// Every row the statement gives, as its documents, names and amounts, and
// the status and error that ended them.
struct ReadOut {
  std::vector<std::string> rows;
  std::uint8_t status = 0;
  std::string error;
  unsigned readers = 0;
};
ReadOut read_statement(const std::string& sql) {
  ReadOut out;
  vordal::Relate_MCN().Open(0);
  vordal::SQL_MCN(sql);
  out.readers = hostapp::statement_readers();
  if (*vordal::Error()) {
    out.error = vordal::Error();
    return out;
  }
  while ((out.status = vordal::Access_MCN().Next()) == 0) {
    const MCNRecord& row = vordal::MCN();
    const double valor = row.VALOR;
    out.rows.push_back(doc() + "|" + std::string(field(row, "NOMBRE")) + "|" + std::to_string(valor));
  }
  out.error = vordal::Error();
  vordal::Relate_MCN().Close(0);
  return out;
}

constexpr const char* kVoucherStatement =
    " SELECT * FROM MCN  WHERE  MCN.COMPROBANTE = '206' ORDER BY MCN.COMPROBANTE,MCN.DOCUMENTO,MCN.COD_CONTABLE,"
    "MCN.NOMBRE";

}  // namespace

// A statement read on several connections gives every row one connection
// gives, in the same order, to its end or to a row that cannot be read
// (which comes after every row before it): on an SQLite file in WAL mode
// and on a server, where the readers share the run's state.
TEST_P(DataLibrary, StatementReadOnSeveralConnectionsGivesWhatOneGives) {
  if (db_->kind() == "sqlite") db_->execute("PRAGMA journal_mode=WAL");
  insert("MCN", kMcnColumns, many_documents(400, 12));
  struct Case {
    const char* name;
    const char* change;   // before both reads
  } cases[] = {
      {"every row", ""},
      {"a row that cannot be read, late in the voucher",
       "UPDATE MCN SET VALOR = 'Infinity' WHERE DOCUMENTO = 'D10390' AND NOMBRE = 'n 390/5'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.change) db_->execute(c.change);
    hostapp::set_readers(1);
    const ReadOut one = read_statement(kVoucherStatement);
    hostapp::set_readers(4);
    const ReadOut four = read_statement(kVoucherStatement);
    EXPECT_EQ(one.readers, 1u);
    EXPECT_EQ(four.readers, 4u) << "the statement was not read in parallel";
    ASSERT_GT(one.rows.size(), 1000u) << one.error;
    EXPECT_TRUE(one.rows == four.rows) << one.rows.size() << " rows against " << four.rows.size();
    EXPECT_EQ(one.status, four.status);
    EXPECT_EQ(one.error, four.error);
  }
  EXPECT_EQ(read_statement(kVoucherStatement).status, vordal::kReadFailed);
}

// Only a statement whose form proves that ranges of its documents keep its
// order is read in parallel; out of WAL mode an SQLite file is read on one
// connection.
TEST_P(DataLibrary, OnlyAStatementThatRangesKeepInOrderIsReadInParallel) {
  const bool sqlite = db_->kind() == "sqlite";
  if (sqlite) db_->execute("PRAGMA journal_mode=WAL");
  insert("MCN", kMcnColumns, many_documents(300, 10));
  struct Case {
    const char* sql;
    bool parallel;
  } cases[] = {
      {kVoucherStatement, true},
      {"select * from mcn order by documento, nombre", true},
      {"SELECT * FROM MCN WHERE COMPROBANTE = '206' AND VALOR >= 0 ORDER BY COMPROBANTE, DOCUMENTO", true},
      {"SELECT * FROM MCN WHERE NOMBRE = 'ORDER BY DOCUMENTO' ORDER BY DOCUMENTO", true},
      {"SELECT * FROM MCN ORDER BY DOCUMENTO DESC", false},
      {"SELECT * FROM MCN ORDER BY NOMBRE, DOCUMENTO", false},
      // COMPROBANTE is not one value: its order comes before the documents'.
      {"SELECT * FROM MCN WHERE COMPROBANTE >= '206' ORDER BY COMPROBANTE, DOCUMENTO", false},
      {"SELECT * FROM MCN WHERE COMPROBANTE = '206' OR NOMBRE = 'x' ORDER BY COMPROBANTE, DOCUMENTO", false},
      {"SELECT * FROM MCN WHERE (COMPROBANTE = '206') ORDER BY DOCUMENTO", false},
      {"SELECT * FROM MCN ORDER BY DOCUMENTO LIMIT 5000", false},
      {"SELECT * FROM MCN ORDER BY DOCUMENTO -- a comment", false},
  };
  hostapp::set_readers(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const ReadOut r = read_statement(c.sql);
    EXPECT_EQ(r.status, vordal::kEndOfRows) << r.error;
    EXPECT_EQ(r.readers, c.parallel ? 3u : 1u);
  }
  if (sqlite) {
    hostapp::disconnect();
    db_->execute("PRAGMA journal_mode=DELETE");
    EXPECT_EQ(read_statement(kVoucherStatement).readers, 1u) << "out of WAL mode";
  }
}

// The readers read the run's state, taken before the statement: what
// another session commits after it is in none of the rows.
TEST_P(DataLibrary, ParallelReadersReadTheRunsStateNotALaterCommit) {
  if (db_->kind() == "sqlite") db_->execute("PRAGMA journal_mode=WAL");
  insert("MCN", kMcnColumns, many_documents(300, 10));
  hostapp::set_readers(3);
  const std::vector<std::string> before = read_statement(kVoucherStatement).rows;
  vordal::Relate_MCN().Open(0);
  ASSERT_GT(vordal::RecordsMCN(), 0);   // the run's state is taken
  db_->execute("DELETE FROM MCN WHERE DOCUMENTO = 'D10150'");
  db_->execute("UPDATE MCN SET NOMBRE = 'changed' WHERE DOCUMENTO = 'D10290'");
  db_->execute("INSERT INTO MCN (COMPROBANTE, DOCUMENTO, NOMBRE) VALUES ('206', 'D10200x', 'new')");
  vordal::SQL_MCN(kVoucherStatement);
  ASSERT_STREQ(vordal::Error(), "") << vordal::FileError();
  EXPECT_EQ(hostapp::statement_readers(), 3u);
  std::vector<std::string> rows;
  while (vordal::Access_MCN().Next() == 0) {
    const double valor = vordal::MCN().VALOR;
    rows.push_back(doc() + "|" + std::string(field(vordal::MCN(), "NOMBRE")) + "|" + std::to_string(valor));
  }
  vordal::Relate_MCN().Close(0);
  EXPECT_TRUE(rows == before) << rows.size() << " rows against " << before.size();
  // One document less of ten rows, one row more.
  EXPECT_EQ(read_statement(kVoucherStatement).rows.size(), before.size() - 9) << "the next run sees the commits";
}

}  // namespace plema_test
