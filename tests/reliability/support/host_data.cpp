#include "reliability/support/host_data.h"

#include <string>

#include "hostapp/database.h"
#include "hostapp/schema.h"

namespace reliability {

void make_host_database(const std::string& path, int movements) {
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
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, '01', $13, $14)";
  for (int i = 0; i < movements; ++i) {
    const std::string n = std::to_string(i);
    const bool debit = i % 3 != 0;
    db->execute(insert, {"206", std::to_string(1000 + i / 400), i % 2 ? "5105060000" : "4105050000",
                         "Movimiento " + n, std::to_string(i), std::to_string(800000 + i),
                         std::to_string(i % 97), i % 2 ? "CC01" : "CC02",
                         std::to_string((i % 500 + 1) * 1000.25), debit ? "DB" : "CR", "2024", "03",
                         i % 2 ? "CC01" : "CC02", i % 5 ? "" : "P1"});
  }
  // Movements that the selection of voucher 206 in 2024-03 leaves out.
  db->execute(insert, {"207", "1000", "5105060000", "otro comprobante", "1", "800000", "", "CC01",
                       "5.0", "DB", "2024", "03", "CC01", ""});
  db->execute(insert, {"206", "1000", "5105060000", "otro mes", "1", "800000", "", "CC01", "5.0",
                       "DB", "2024", "04", "CC01", ""});
  db->commit();
}

}  // namespace reliability
