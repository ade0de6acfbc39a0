/*
 * Builds a database for export runs in one pass: connect, create the tables, add the fixed master
 * rows, then generate each voucher's movements. Values are computed from the movement's index, so
 * equal arguments give equal rows.
 */
#include "reliability/support/host_data.h"

#include <string>

#include "hostapp/db/connection.h"
#include "hostapp/db/schema.h"

namespace plema_test {

void make_host_database(const std::string& path, const std::vector<Voucher>& vouchers) {
  auto db = hostapp::connect(path, /*create=*/true);
  hostapp::ensure_schema(*db);
  db->execute(
      "INSERT INTO CPC VALUES ('EMP', '2024', '03', '2024-03-31');"
      "INSERT INTO CPC VALUES ('EMP', '2024', '04', '2024-04-30');"
      "INSERT INTO CCO VALUES ('CC01', 'G', 'D1');"
      "INSERT INTO CCO VALUES ('CC02', 'O', 'D2');"
      "INSERT INTO WAD VALUES ('PROYE', 'P1', 'PRY-UNO')");
  db->begin();
  const char* insert =
      "INSERT INTO MCN (COMPROBANTE, DOCUMENTO, COD_CONTABLE, NOMBRE, DCTCMP, NIT, N_FACTURA, "
      "COSTO, VALOR, TIPO, ANO_N, MES_N, PERIODO_N, CCOSTO, PROYECTO) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, '2024', $11, '01', $12, $13)";
  for (const Voucher& v : vouchers) {
    for (int i = 0; i < v.movements; ++i) {
      const bool odd = i % 2 != 0;
      // Document numbers start at 1000 and rise every per_document movements, which must not be
      // zero: with 400, movement 399 is in document 1000 and movement 400 in 1001. Amounts run
      // from 1000.25 to 500125 and repeat after 500 movements.
      db->execute(insert,
                  {v.code, std::to_string(1000 + i / v.per_document),
                   odd ? "5105060000" : "4105050000", v.code + " movimiento " + std::to_string(i),
                   std::to_string(i), std::to_string(800000 + i), std::to_string(i % 97),
                   odd ? "CC01" : "CC02", std::to_string((i % 500 + 1) * 1000.25),
                   i % 3 ? "DB" : "CR", v.month, odd ? "CC01" : "CC02", i % 5 ? "" : "P1"});
    }
  }
  db->commit();
}

}  // namespace plema_test
