// The SQLite databases of the test cases.
#include "support/test_database.h"

#include "support/host_db.h"

namespace plema_test {
namespace {

class SqliteTestDatabase final : public TestDatabase {
 public:
  std::string db() const override { return dir_.file("host.db"); }

 private:
  TempDir dir_;
};

}  // namespace

DatabaseKind sqlite_database() {
  return {"SQLite", [] { return std::make_unique<SqliteTestDatabase>(); }};
}

}  // namespace plema_test
