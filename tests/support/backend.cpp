// The SQLite backend of the test cases.
#include "support/backend.h"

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

Backend sqlite_backend() {
  return {"SQLite", [] { return std::make_unique<SqliteTestDatabase>(); }};
}

}  // namespace plema_test
