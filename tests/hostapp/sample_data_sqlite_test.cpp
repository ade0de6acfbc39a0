// The sample payroll period in a real SQLite file: it holds what the demo
// promises, it is the same on every load, and it is never loaded twice.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hostapp/database.h"
#include "hostapp/sample_data.h"
#include "hostapp/schema.h"

namespace hostapp {
namespace {

namespace fs = std::filesystem;

class SampleData : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plema-sample-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Connection> open(const std::string& name) {
    auto db = connect((dir_ / name).string(), /*create=*/true);
    ensure_schema(*db);
    return db;
  }

  // The first column of the first row, as text.
  static std::string scalar(Connection& db, const std::string& sql) {
    auto rows = db.query(sql);
    EXPECT_EQ(rows->next(), Rows::Step::Row) << sql;
    return std::string(rows->text(0));
  }

  // Every movement and cost object, column by column, in the order stored.
  static std::string dump(Connection& db) {
    std::string all;
    for (const char* table : {"MCN", "CPC", "CCO", "WAD", "VSV"}) {
      auto rows = db.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      while (rows->next() == Rows::Step::Row)
        for (int c = 0; c < rows->columns(); ++c) (all += rows->text(c)) += '|';
    }
    return all;
  }

  fs::path dir_;
};

TEST_F(SampleData, HoldsWhatTheDemoPromises) {
  auto db = open("demo.db");
  const SampleSpec spec;
  const SampleSummary made = load_sample(*db, spec);
  EXPECT_EQ(made.rows, spec.rows);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), std::to_string(spec.rows));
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

  // DCTCMP is a number in every row; every amount is a positive whole number.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN WHERE DCTCMP = '' OR DCTCMP GLOB '*[^0-9]*' "
                        "OR NOT VALOR > 0 OR VALOR <> ROUND(VALOR)"),
            "0");
  // A group's first row gives its detail line, and a database may return the
  // rows of a group in any order: they must all carry the same name.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM (SELECT 1 FROM MCN GROUP BY DOCUMENTO, COD_CONTABLE, "
                        "CCOSTO, NIT HAVING COUNT(DISTINCT NOMBRE) > 1)"),
            "0");
}

TEST_F(SampleData, SameSpecGivesTheSameRows) {
  SampleSpec spec;
  spec.rows = 1200;
  auto a = open("a.db");
  auto b = open("b.db");
  const SampleSummary first = load_sample(*a, spec);
  const SampleSummary second = load_sample(*b, spec);
  EXPECT_EQ(dump(*a), dump(*b));
  EXPECT_EQ(first.expected_lines, second.expected_lines);
}

TEST_F(SampleData, RefusesToLoadThePeriodTwice) {
  auto db = open("twice.db");
  SampleSpec spec;
  spec.rows = 300;
  load_sample(*db, spec);
  db->execute("UPDATE VSV SET VALOR = 'XX' WHERE NOMBRE = 'CIAUSR'");

  EXPECT_THROW(load_sample(*db, spec), SampleExists);
  EXPECT_EQ(period_movements(*db, spec), 300u);

  // Another voucher of the same period loads; the settings already there stay.
  spec.voucher = "207";
  load_sample(*db, spec);
  EXPECT_EQ(period_movements(*db, spec), 300u);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), "600");
  EXPECT_EQ(scalar(*db, "SELECT VALOR FROM VSV WHERE NOMBRE = 'CIAUSR'"), "XX");
}

TEST_F(SampleData, RejectsAMalformedSpec) {
  auto db = open("bad.db");
  SampleSpec spec;
  spec.month = "13";
  EXPECT_THROW(load_sample(*db, spec), std::invalid_argument);
  spec = {};
  spec.rows_per_group = 0;
  EXPECT_THROW(load_sample(*db, spec), std::invalid_argument);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM MCN"), "0");
}

}  // namespace
}  // namespace hostapp
