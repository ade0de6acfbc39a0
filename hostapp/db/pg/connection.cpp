// The data library's connection to a PostgreSQL server. A statement with
// parameters (a keyed read, an insert) is prepared once per statement text
// and read whole; one without parameters streams its rows. Rows come in the
// order SQLite gives them: NULL before every value.
#include <libpq-fe.h>

#include <exception>
#include <memory>

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/order.h"
#include "hostapp/db/pg/plugin.h"
#include "hostapp/db/pg/rows.h"
#include "hostapp/db/pg/session.h"

namespace hostapp {
namespace {

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& uri)
      : pool_(std::make_shared<pg::SessionPool>(uri)) {}

  std::unique_ptr<Rows> query(std::string_view sql,
                              const std::vector<std::string>& params) override {
    const std::string ordered = pg::nulls_as_sqlite(sql);
    if (params.empty()) return pg::streamed_rows(pool_, ordered);
    return pg::whole_result_rows(pool_->run(ordered, params, /*one=*/false, /*reading=*/true));
  }

  void execute(std::string_view sql, const std::vector<std::string>& params) override {
    pool_->run(sql, params);
  }

  void begin() override { pool_->begin(); }
  void commit() override { pool_->commit(); }
  void begin_snapshot() override { pool_->begin_snapshot(); }
  void end_snapshot() noexcept override { pool_->end_snapshot(); }
  std::string_view kind() const override { return "postgresql"; }

 private:
  std::shared_ptr<pg::SessionPool> pool_;
};

}  // namespace

}  // namespace hostapp

hostapp::Connection* plema_pg_connect(const char* uri, hostapp::PostgresTell tell, void* to) noexcept {
  try {
    return new hostapp::PostgresConnection(uri);
  } catch (const hostapp::DatabaseMissing& e) {
    tell(to, hostapp::kPostgresMissing, e.what());
  } catch (const std::exception& e) {
    tell(to, hostapp::kPostgresFailed, e.what());
  }
  return nullptr;
}

int plema_pg_library_version() noexcept { return PQlibVersion(); }
