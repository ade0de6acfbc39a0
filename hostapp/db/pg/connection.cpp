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
  // The server shares a snapshot with any session while the one that
  // exported it is in its transaction: a reader connects when it is wanted.
  std::unique_ptr<SnapshotReaders> share_snapshot(unsigned most) override;
  // An escape string: its meaning does not depend on the session's
  // standard_conforming_strings.
  std::string text_literal(std::string_view text) const override {
    std::string literal = "E'";
    for (const char c : text) {
      if (c == '\\' || c == '\'') literal += c;
      literal += c;
    }
    return literal += '\'';
  }
  std::string_view kind() const override { return "postgresql"; }
  void join(const std::string& id) { pool_->join_snapshot(id); }

 private:
  std::shared_ptr<pg::SessionPool> pool_;
};

class PostgresReaders final : public SnapshotReaders {
 public:
  PostgresReaders(std::string uri, std::string id, unsigned most)
      : uri_(std::move(uri)), id_(std::move(id)), left_(most) {}
  std::unique_ptr<Connection> open() override {
    if (left_ == 0) return nullptr;
    --left_;
    auto reader = std::make_unique<PostgresConnection>(uri_);
    reader->join(id_);
    return reader;
  }

 private:
  std::string uri_, id_;
  unsigned left_;
};

std::unique_ptr<SnapshotReaders> PostgresConnection::share_snapshot(unsigned most) {
  if (most == 0 || pool_->snapshot_id().empty()) return nullptr;
  return std::make_unique<PostgresReaders>(pool_->uri(), pool_->snapshot_id(), most);
}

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
