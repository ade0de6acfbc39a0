// plema_bench_generate: loads a sample payroll period of a chosen size for
// the benchmark, and prints what an export of it must write as name=value
// lines (rows, groups, documents, splits, expected_lines).
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "hostapp/db/connection.h"
#include "hostapp/sample/sample_data.h"
#include "hostapp/db/schema.h"

int main(int argc, char** argv) {
  hostapp::SampleParameters sample;
  sample.rows_per_group = 3;
  // A part of a document that a split closes is balanced on the clearing
  // account: its groups, in the order of their accounts, must not add up
  // to more than the amount's eleven positions hold.
  sample.groups_per_document = 2'000;
  sample.split_document_groups = 0;
  sample.cost_centres = 300;
  sample.projects = 200;
  std::string db;
  bool replace = false;
  bool problems = false;

  CLI::App app{"Loads a sample payroll period of a chosen size for the benchmark"};
  app.add_option("--db", db, "SQLite file (created when missing) or postgresql:// URI")->required();
  app.add_option("--rows", sample.rows, "Movements of the period")->capture_default_str();
  app.add_option("--voucher", sample.voucher, "Voucher code of the movements")->capture_default_str();
  app.add_option("--rows-per-group", sample.rows_per_group, "Average rows of a group")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--groups-per-document", sample.groups_per_document, "Groups of a document")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--cost-centres", sample.cost_centres, "Cost centres")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--projects", sample.projects, "Projects")->capture_default_str();
  app.add_flag("--replace", replace,
               "Delete the movements of the period and voucher first (a database set aside for "
               "the benchmark only)");
  app.add_flag("--problems", problems,
               "Make thousands of problems the export tells of: every fifth document's reference "
               "too wide for the header (\"########\") and every fifth document off balance by one "
               "on one account; documents of 30 groups unless --groups-per-document is given");
  CLI11_PARSE(app, argc, argv);
  if (problems && app.count("--groups-per-document") == 0) sample.groups_per_document = 30;

  try {
    auto conn = hostapp::connect(db, /*create=*/true);
    hostapp::ensure_schema(*conn);
    if (replace)
      conn->execute("DELETE FROM MCN WHERE ANO_N = $1 AND MES_N = $2 AND COMPROBANTE = $3",
                    {sample.year, sample.month, sample.voucher});
    const hostapp::SampleSummary s = hostapp::load_sample(*conn, sample);
    if (problems) {
      // The lines stay as many: a reference only changes what a header holds,
      // and a part off balance gets no balancing lines under 900 groups.
      const std::vector<std::string> key{sample.year, sample.month, sample.voucher};
      const char* of_voucher = " WHERE ANO_N = $1 AND MES_N = $2 AND COMPROBANTE = $3";
      conn->begin();
      conn->execute(std::string("UPDATE MCN SET DCTCMP = '1234' || DCTCMP") + of_voucher +
                        " AND DOCUMENTO LIKE '%4'", key);
      conn->execute(std::string("UPDATE MCN SET VALOR = VALOR + 1") + of_voucher +
                        " AND DOCUMENTO LIKE '%7' AND COD_CONTABLE = (SELECT MIN(COD_CONTABLE) FROM MCN" +
                        of_voucher + ")", key);
      conn->commit();
    }
    std::cout << fmt::format("rows={}\ngroups={}\ndocuments={}\nsplits={}\nexpected_lines={}\n",
                             s.rows, s.groups, s.documents, s.splits, s.expected_lines);
  } catch (const std::exception& e) {
    std::cerr << "plema_bench_generate: " << hostapp::display_name(db) << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
