// The PostgreSQL databases of the test cases: a schema of its own per test.
#include "support/test_database.h"
#include "support/pg_schema.h"

namespace plema_test {
namespace {

class PostgresTestDatabase final : public TestDatabase {
 public:
  explicit PostgresTestDatabase(const std::string& server) : schema_(server) {}
  std::string db() const override { return schema_.uri(); }

 private:
  PgSchema schema_;
};

}  // namespace

DatabaseKind postgresql_database() {
  return {"PostgreSQL", []() -> std::unique_ptr<TestDatabase> {
            auto server = test_server();
            if (!server) return nullptr;
            return std::make_unique<PostgresTestDatabase>(*server);
          }};
}

}  // namespace plema_test
