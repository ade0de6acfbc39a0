// The sample payroll period in a real database: it holds what the demo
// promises, it is the same on every load, and it is never loaded twice.
#include "hostapp/sample/support/sample_data_cases.h"

#include <algorithm>

#include "hostapp/sample/sample_data.h"
#include "support/host_db.h"

namespace plema_test {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SampleData);

std::unique_ptr<hostapp::Connection> SampleData::fresh_database() {
  auto database = GetParam().make();
  if (!database) return nullptr;
  databases_.push_back(std::move(database));
  return create_host_database(databases_.back()->db());
}

namespace {

using hostapp::Connection;
using hostapp::Rows;
using hostapp::SampleParameters;

// The first column of the first row, as text.
std::string scalar(Connection& db, const std::string& sql) {
  auto rows = db.query(sql);
  EXPECT_EQ(rows->next(), Rows::Step::Row) << sql;
  return std::string(rows->text(0));
}

// Every row of the host tables, column by column, in one fixed order.
std::string dump(Connection& db) {
  const std::pair<const char*, const char*> tables[] = {
      {"MCN", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, {"CPC", "1,2,3,4"},
      {"CCO", "1,2,3"}, {"WAD", "1,2,3"}, {"VSV", "1,2"}};
  std::string all;
  for (const auto& [table, columns] : tables) {
    auto rows = db.query(std::string("SELECT * FROM ") + table + " ORDER BY " + columns);
    while (rows->next() == Rows::Step::Row)
      for (int c = 0; c < rows->columns(); ++c) (all += rows->text(c)) += '|';
  }
  return all;
}

// Declares `var`, a fresh database, or skips the test without a server.
#define FRESH_DATABASE(var)   \
  auto var = fresh_database(); \
  if (!var) GTEST_SKIP() << GetParam().name << ": no database server to test on"

TEST_P(SampleData, HoldsWhatTheDemoPromises) {
  FRESH_DATABASE(db);
  const SampleParameters sample;
  const hostapp::SampleSummary made = load_sample(*db, sample);
  EXPECT_EQ(made.rows, sample.rows);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), std::to_string(sample.rows));
  EXPECT_GE(made.documents, 5u);
  EXPECT_GT(made.largest_document_groups, 900u);
  EXPECT_GE(made.splits, 1u);

  // Each query counts the rows that show one promise; none may be 0.
  struct Case { const char* promise; const char* sql; };
  const Case cases[] = {
      {"cost centre of kind G", "SELECT COUNT(*) FROM MCN JOIN CCO USING (COSTO) WHERE CCO.TIPO = 'G'"},
      {"cost centre of kind O", "SELECT COUNT(*) FROM MCN JOIN CCO USING (COSTO) WHERE CCO.TIPO = 'O'"},
      {"cost centre of another kind",
       "SELECT COUNT(*) FROM MCN JOIN CCO USING (COSTO) WHERE CCO.TIPO NOT IN ('G', 'O')"},
      {"cost centre missing from CCO",
       "SELECT COUNT(*) FROM MCN WHERE COSTO NOT IN (SELECT COSTO FROM CCO)"},
      {"cost centre without division", "SELECT COUNT(*) FROM CCO WHERE DIVISION = ''"},
      {"project known in WAD",
       "SELECT COUNT(*) FROM MCN JOIN WAD ON WAD.TIPO = 'PROYE' AND WAD.CODIGO = MCN.PROYECTO"},
      {"project missing from WAD",
       "SELECT COUNT(*) FROM MCN WHERE PROYECTO <> '' AND PROYECTO NOT IN "
       "(SELECT CODIGO FROM WAD WHERE TIPO = 'PROYE')"},
      {"third party with invoice, no project",
       "SELECT COUNT(*) FROM MCN WHERE TERCERO <> '' AND N_FACTURA <> '' AND PROYECTO = ''"},
      {"account 11", "SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE LIKE '11%'"},
      {"account 4", "SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE LIKE '4%'"},
      {"account 23", "SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE LIKE '23%'"},
      {"account 132020", "SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE LIKE '132020%'"},
      {"other account", "SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE LIKE '5%'"},
      {"debit", "SELECT COUNT(*) FROM MCN WHERE TIPO = 'DB'"},
      {"credit", "SELECT COUNT(*) FROM MCN WHERE TIPO = 'CR'"},
      {"accents as UTF-8", "SELECT COUNT(*) FROM MCN WHERE NOMBRE LIKE '%N\xC3\xB3mina%' "
                           "AND EXISTS (SELECT 1 FROM MCN WHERE NOMBRE LIKE '%Pe\xC3\xB1" "a%')"},
      {"period of the company", "SELECT COUNT(*) FROM CPC WHERE CIA = '01' AND ANO = '2026' "
                                "AND MES = '11' AND FECHA = '2026-11-30'"},
      {"several periods", "SELECT COUNT(*) - 1 FROM CPC WHERE CIA = '01'"},
      {"settings", "SELECT COUNT(*) FROM VSV WHERE (NOMBRE = 'CIAUSR' AND VALOR = '01') "
                   "OR (NOMBRE = 'IDSEDE' AND VALOR = 'CO01') OR (NOMBRE = 'Visualizar DLL PLEMA' "
                   "AND VALOR = '0') HAVING COUNT(*) = 3"},
  };
  for (const Case& c : cases) {
    auto rows = db->query(c.sql);
    ASSERT_EQ(rows->next(), Rows::Step::Row) << c.promise;
    EXPECT_GT(std::stol(std::string(rows->text(0))), 0) << c.promise;
  }

  // Every amount is a positive whole number, every DCTCMP a number.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN WHERE NOT VALOR > 0 OR VALOR <> ROUND(VALOR)"), "0");
  auto references = db->query("SELECT DISTINCT DCTCMP FROM MCN");
  while (references->next() == Rows::Step::Row) {
    const std::string_view t = references->text(0);
    EXPECT_TRUE(!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << t;
  }
  // A group's first row gives its detail line, and a database may return the
  // rows of a group in any order: they must all carry the same name.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM (SELECT 1 FROM MCN GROUP BY DOCUMENTO, COD_CONTABLE, "
                        "CCOSTO, NIT HAVING COUNT(DISTINCT NOMBRE) > 1) AS mixed"),
            "0");
}

// Each employee's debits equal the credits, so a document that ends on a
// whole employee balances. Sizes that are no whole number of employees or
// documents, and the smallest, once failed to end so.
TEST_P(SampleData, EveryDocumentBalancesWhateverTheSize) {
  for (const std::uint64_t rows : {10u, 11u, 59u, 1000u, 4999u, 5001u}) {
    FRESH_DATABASE(db);
    SampleParameters sample;
    sample.rows = rows;
    load_sample(*db, sample);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), std::to_string(rows));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM (SELECT DOCUMENTO FROM MCN GROUP BY DOCUMENTO "
                          "HAVING SUM(CASE TIPO WHEN 'DB' THEN VALOR ELSE -VALOR END) <> 0) AS off"),
              "0")
        << rows << " rows";
    // Every employee of a document posts to all ten accounts.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM (SELECT 1 FROM MCN GROUP BY DOCUMENTO, NIT "
                          "HAVING COUNT(DISTINCT COD_CONTABLE) <> 10) AS partial"),
              "0")
        << rows << " rows";
  }
}

TEST_P(SampleData, SameSpecGivesTheSameRows) {
  FRESH_DATABASE(a);
  FRESH_DATABASE(b);
  SampleParameters sample;
  sample.rows = 1200;
  const auto first = load_sample(*a, sample);
  const auto second = load_sample(*b, sample);
  EXPECT_EQ(dump(*a), dump(*b));
  EXPECT_EQ(first.expected_lines, second.expected_lines);
}

TEST_P(SampleData, RefusesToLoadThePeriodTwice) {
  FRESH_DATABASE(db);
  SampleParameters sample;
  sample.rows = 300;
  load_sample(*db, sample);
  db->execute("UPDATE VSV SET VALOR = 'XX' WHERE NOMBRE = 'CIAUSR'");

  EXPECT_THROW(load_sample(*db, sample), hostapp::SampleExists);
  EXPECT_EQ(period_movements(*db, sample), 300u);

  // Another voucher of the same period loads; the settings already there stay.
  sample.voucher = "207";
  load_sample(*db, sample);
  EXPECT_EQ(period_movements(*db, sample), 300u);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), "600");
  EXPECT_EQ(scalar(*db, "SELECT VALOR FROM VSV WHERE NOMBRE = 'CIAUSR'"), "XX");
}

TEST_P(SampleData, RejectsAMalformedSpec) {
  FRESH_DATABASE(db);
  SampleParameters sample;
  sample.month = "13";
  EXPECT_THROW(load_sample(*db, sample), std::invalid_argument);
  sample = {};
  sample.rows_per_group = 0;
  EXPECT_THROW(load_sample(*db, sample), std::invalid_argument);
  sample = {};
  sample.rows = 9;   // fewer than one employee's movements
  EXPECT_THROW(load_sample(*db, sample), std::invalid_argument);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), "0");
}

}  // namespace
}  // namespace plema_test
